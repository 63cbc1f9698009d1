// Message rows of the transmit table on the simulated adapter: a DBC message added,
// its signals set as physical values through the editor, values out of range refused,
// the frames on the bus decoded back to what was asked, and the table saved and read.
#include "windowfixture.h"

#include "app/sending/signalroweditor.h"
#include "app/sending/transmittablewindow.h"
#include "app/signals/signaldatabases.h"

#include <QAccessible>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>

namespace {

const QString DBC = QStringLiteral(ZENTARO_SOURCE_DIR "/tests/sending/data/signalrows.dbc");

// The DBC file is loaded before the window opens, so its messages are there for the first row
// added. A load error ends the run through qFatal, because QVERIFY can only return from a function
// without a result.
TransmitTableWindow* openTable(WindowFixture& w)
{
    if (const QStringList errors = SignalDatabases::of(w.dlg.get())->addFile(DBC).errors; !errors.isEmpty())
        qFatal("%s", qPrintable(errors.join('\n')));
    w.dlg->findChild<QPushButton*>("openTransmitTable")->click();
    return w.dlg->transmitTable();
}

// Searches the loaded files in their order and takes the first message with this name. The
// reference points into the loaded database, so it is passed on at once and not kept past a
// removeFile.
const DbcMessage& message(WindowFixture& w, const std::string& name)
{
    for (const auto& file : SignalDatabases::of(w.dlg.get())->files())
        for (const DbcMessage& m : file.database->messages)
            if (m.name == name)
                return m;
    qFatal("no message %s", name.c_str());
}

// Finds an editor control by object name and type on each call. A wrong name and a wrong type both
// give null, and stopping here names the control instead of crashing later in the caller.
template <class T>
T* field(TransmitTableWindow* table, const char* name)
{
    T* found = table->signalEditor().findChild<T*>(name);
    if (!found)
        qFatal("no field %s", name);
    return found;
}

// Types into a field and presses Return, as the operator does.
void enter(QLineEdit* edit, const QString& text)
{
    edit->selectAll();
    // keyClicks with an empty text sends no key and would leave the selected old value in place,
    // so the selection is deleted first. The "empty" case of refusedValues depends on this.
    if (text.isEmpty())
        QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
    QTest::keyClick(edit, Qt::Key_Return);
}

// The value field belongs to the selected signal, so the selection has to come first. A failed
// QVERIFY here returns only from this helper: the test is marked failed, but the caller goes on
// with its next line.
void enterValue(TransmitTableWindow* table, const QString& signal, const QString& text)
{
    QVERIFY(table->signalEditor().selectSignal(signal));
    enter(field<QComboBox>(table, "signalValue")->lineEdit(), text);
}

void choose(QComboBox* box, const QString& text)
{
    const int index = box->findText(text);
    QVERIFY2(index >= 0, qPrintable(text));
    // setCurrentIndex alone does not emit activated, the signal Qt keeps for a choice made by the
    // user, so it is emitted by hand to make the editor act as on a click.
    box->setCurrentIndex(index);
    emit box->activated(index);
}

QString bytes(TransmitTableWindow* table)
{
    return field<QLabel>(table, "signalRowBytes")->text();
}

// The data frames the host wrote, as (identifier, bytes).
std::vector<CanFrame> sentFrames(const QByteArray& written)
{
    std::vector<CanFrame> frames;
    // Each command ends in a carriage return, so the split also leaves an empty piece after the
    // last one. Empty pieces and commands other than t and T are skipped.
    for (const QByteArray& line : written.split('\r')) {
        if (line.isEmpty() || (line[0] != 't' && line[0] != 'T'))
            continue;
        // A line is the letter, the identifier in hex, one length digit and two hex digits a byte.
        // In "t12323930" the identifier is 123, the length 2 and the bytes 39 30.
        const int idLength = line[0] == 't' ? 3 : 8;
        CanFrame frame;
        frame.id = line.mid(1, idLength).toUInt(nullptr, 16);
        frame.flags = line[0] == 'T' ? FRAME_EXTENDED : 0;
        frame.dlc = uint8_t(line.mid(1 + idLength, 1).toUInt());
        // The first byte starts at 2 + idLength, after the letter, the identifier and the length
        // digit: position 5 for t and 10 for T.
        for (int i = 0; i < frame.dlc; ++i)
            frame.data[i] = uint8_t(line.mid(2 + idLength + 2 * i, 2).toUInt(nullptr, 16));
        frames.push_back(frame);
    }
    return frames;
}

// Signal name -> decoded value of a frame, by the window's own decoder.
std::map<std::string, DecodedSignal> decoded(WindowFixture& w, const CanFrame& frame)
{
    // Keyed by name for the checks. Reading a missing name with [] inserts an empty value instead
    // of failing, so a test that a signal is absent has to use count.
    std::map<std::string, DecodedSignal> values;
    for (const DecodedSignal& value :
         SignalDatabases::of(w.dlg.get())->decoder().decode(frame.id, frame.extended(), frame.data, frame.dlc))
        values[value.signal->name] = value;
    return values;
}

// CRC-8 with polynomial 0x2F, initial value and final XOR 0xFF, bit by bit.
uint8_t crc8Autosar(const uint8_t* data, int length)
{
    // Worked out here apart from the application's own checksum, so that a mistake there cannot
    // confirm itself. For the single byte FF the register becomes FF ^ FF = 0, the eight shifts
    // leave it 0, and the final XOR gives FF.
    uint8_t crc = 0xFF;
    for (int i = 0; i < length; ++i) {
        crc ^= data[i];
        // Highest bit first: when the bit about to be shifted out is set, the polynomial is mixed
        // in. The shift is done in int, and the cast drops the ninth bit.
        for (int bit = 0; bit < 8; ++bit)
            crc = uint8_t(crc & 0x80 ? (crc << 1) ^ 0x2F : crc << 1);
    }
    return uint8_t(crc ^ 0xFF);
}

// Works on message rows only, since signalRow is used without a test. The reference points into
// the row passed in and is good only as long as that row's settings stay unchanged.
const SignalGenerator& generatorOf(const TransmitRow& row, const std::string& signal)
{
    for (const SignalSetting& setting : row.signalRow->settings)
        if (setting.signal == signal)
            return setting.generator;
    qFatal("no setting for %s", signal.c_str());
}

}  // namespace

// Each test builds its own WindowFixture and drives the editor through the controls' object names,
// then checks the model, the labels and the bytes written to the adapter against each other.
class TestSignalRows : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this before each test and before each data row of refusedValues. The table and
    // the DBC list are kept in the settings, so without forgetting them a test would start with
    // the rows and files of the one before.
    void init()
    {
        forgetSettings();
        zsim_reset();
    }

    // Physical values in, raw bytes shown at once, then sent at a period with a
    // counter and a checksum, and read back from what reached the adapter.
    void valuesGoOutAsAsked()
    {
        WindowFixture w;
        w.openQuiet();
        TransmitTableWindow* table = openTable(w);
        // The new row's index is used for all later looks into the model. Adding the row also
        // brings up the signal editor for it, which the next line checks.
        const int row = table->addMessageRow(message(w, "Drive"));
        QVERIFY(table->signalEditor().isVisible());
        QCOMPARE(table->model().data(table->model().index(row, TransmitTableModel::Message), Qt::DisplayRole).toString(),
                 QString("Drive"));
        // Every signal starts at 0: Temp's raw value is (0 - 20) / 0.5 = -40.
        QCOMPARE(bytes(table), QString("Bytes: 00 00 00 D8 00 00 00 00"));

        // The factor is 0.01, so 123.45 becomes 12345, and Intel order puts the low byte first: 39
        // 30 in bytes 0 and 1.
        enterValue(table, "Speed", "123.45");  // raw 12345 = 0x3039, Intel
        QVERIFY(table->signalEditor().selectSignal("Gear"));
        choose(field<QComboBox>(table, "signalValue"), "D");  // raw 3
        // (25.5 - 20) / 0.5 = 11, which is 0B in byte 3. Before this the byte was D8, the two's
        // complement of -40 in eight bits (256 - 40 = 216).
        enterValue(table, "Temp", "25.5");  // raw 11
        QCOMPARE(bytes(table), QString("Bytes: 39 30 03 0B 00 00 00 00"));
        QCOMPARE(table->model().data(table->model().index(row, TransmitTableModel::Data), Qt::DisplayRole).toString(),
                 QString("39 30 03 0B 00 00 00 00"));
        QCOMPARE(table->signalEditor().problem(), QString());

        // Too fast: refused with the limit, the row as it was.
        enterValue(table, "Speed", "300");
        // A refusal must leave no trace: the bytes, the stored generator value and the text in the
        // field are each checked to be the last accepted ones.
        QCOMPARE(table->signalEditor().problem(), QString("Not taken: Speed: 300 km/h is above the maximum 250 km/h"));
        QCOMPARE(bytes(table), QString("Bytes: 39 30 03 0B 00 00 00 00"));
        QCOMPARE(generatorOf(table->model().entry(row).row, "Speed").value, 123.45);
        QCOMPARE(field<QComboBox>(table, "signalValue")->currentText(), QString("123.45"));
        // ... or clamped, when asked.
        field<QCheckBox>(table, "signalClamp")->click();
        enterValue(table, "Speed", "300");  // 250: raw 25000 = 0x61A8
        QCOMPARE(table->signalEditor().problem(), QString());
        QVERIFY(bytes(table).startsWith("Bytes: A8 61 03"));

        // The generator box acts on the selected signal, so Counter is selected before it is used.
        // The checksum boxes belong to the whole row, which is why Crc can be chosen while Counter
        // is still selected.
        QVERIFY(table->signalEditor().selectSignal("Counter"));
        choose(field<QComboBox>(table, "signalGenerator"), "Counter");
        choose(field<QComboBox>(table, "checksumSignal"), "Crc");
        choose(field<QComboBox>(table, "checksumKind"), "CRC-8 AUTOSAR (0x2F)");
        QCOMPARE(table->signalEditor().problem(), QString());
        // Read from the model and not from the boxes, to show that the choices reached the row
        // that will be sent.
        const SignalRowSpec& spec = *table->model().entry(row).row.signalRow;
        QCOMPARE(generatorOf(table->model().entry(row).row, "Counter").kind, GeneratorKind::Counter);
        QCOMPARE(spec.checksum.signal, std::string("Crc"));
        QCOMPARE(spec.checksum.spec.kind, ChecksumKind::Crc8Autosar);

        QVERIFY(table->model().setData(table->model().index(row, TransmitTableModel::Period), "2", Qt::EditRole));
        // The count ends the sending by itself, so the number of accepted frames settles at
        // exactly 20 and the comparisons below need no stop.
        QVERIFY(table->model().setData(table->model().index(row, TransmitTableModel::Count), "20", Qt::EditRole));
        table->startAll();
        // The waiting runs the event loop, which the timed sending needs in order to make
        // progress.
        QTRY_COMPARE_WITH_TIMEOUT(table->model().entry(row).accepted, uint64_t(20), 5000);
        QVERIFY2(w.messages.isEmpty(), qPrintable(w.messages.join('|')));
        const std::vector<CanFrame> frames = sentFrames(WindowFixture::written());
        QCOMPARE(frames.size(), size_t(20));
        for (size_t i = 0; i < frames.size(); ++i) {
            QCOMPARE(frames[i].id, 0x123u);
            auto values = decoded(w, frames[i]);
            QCOMPARE(values["Speed"].physical, 250.0);
            QVERIFY(values["Gear"].description && *values["Gear"].description == "D");
            QCOMPARE(values["Temp"].physical, 25.5);
            // Twenty frames are enough to pass the wrap: frame 15 carries 15, frame 16 carries 0
            // again and the last one, frame 19, carries 3.
            QCOMPARE(values["Counter"].raw, int64_t(i % 16));  // wraps after the signal's maximum, 15
            // The checksum covers bytes 0 to 6 as they arrived, so it has to be computed for each
            // frame after its counter value is put in.
            QCOMPARE(values["Crc"].raw, int64_t(crc8Autosar(frames[i].data, 7)));
        }
        // The row shows the bytes it sent last.
        const QString last = QString::fromStdString(dataText(frames.back()));
        // The last frame carries counter 3, so a row that still showed the bytes from before the
        // start would not match.
        QCOMPARE(table->model().data(table->model().index(row, TransmitTableModel::Data), Qt::DisplayRole).toString(), last);
        QCOMPARE(bytes(table), "Bytes: " + last);
    }

    // Add Message... lists the loaded files' messages; typing narrows the list.
    void messageChosenFromTheList()
    {
        WindowFixture w;
        TransmitTableWindow* table = openTable(w);
        // Looked at from inside the chooser's event loop, then answered whatever was seen.
        int listed = 0;
        QString secondId;
        bool narrowed = false;
        bool answered = false;
        // The click further down does not return until the chooser is closed, so the look inside
        // has to be queued beforehand. The results go into locals and are checked afterwards: a
        // failed check in here would leave the chooser open and the click waiting.
        QTimer::singleShot(0, [&] {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                if (top->objectName() != "messageChooser" || !top->isVisible())
                    continue;
                auto* list = top->findChild<QTableWidget*>("messageList");
                listed = list->rowCount();
                secondId = list->item(1, 1)->text();
                // "pag" finds "Pages" in spite of the capital letter. Rows that do not match are
                // hidden and not removed, so the row numbers stay the same while typing.
                QTest::keyClicks(top->findChild<QLineEdit*>("messageFilter"), "pag");
                narrowed = list->isRowHidden(0) && !list->isRowHidden(1);
                // No row was clicked: the message left by the filter has to be the one that OK
                // takes.
                top->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
                answered = true;
            }
        });
        table->findChild<QPushButton*>("tableAddMessage")->click();
        // Stays false when the timer found no visible chooser, in which case the values collected
        // above would mean nothing.
        QVERIFY(answered);
        QCOMPARE(listed, 4);
        QCOMPARE(secondId, QString("0x18FF1000"));
        QVERIFY(narrowed);
        QCOMPARE(table->model().rowCount(), 1);
        const TransmitRow& row = table->model().entry(0).row;
        QCOMPARE(row.signalRow->message, std::string("Pages"));
        // The frame's header comes from the DBC message. This identifier does not fit into 11
        // bits, so the row has to be marked as extended too.
        QCOMPARE(row.frame.id, 0x18FF1000u);
        QVERIFY(row.frame.extended());
        QCOMPARE(row.frame.dlc, uint8_t(8));

        // With no file left the button gives a message instead of opening the chooser. The row
        // added before stays in the table, so the count is still 1.
        SignalDatabases::of(w.dlg.get())->removeFile(0);
        table->findChild<QPushButton*>("tableAddMessage")->click();
        QCOMPARE(w.messages, QStringList("No DBC file is loaded: load one under Decoded Signals first."));
        QCOMPARE(table->model().rowCount(), 1);
    }

    // Each row becomes one run of refusedValues, and the column names must match the QFETCH names
    // there.
    void refusedValues_data()
    {
        QTest::addColumn<QString>("signal");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("problem");
        // One raw step past the limit: Speed counts in 0.01, so 250.01 is the first value that
        // must be refused. In the same way Temp counts in 0.5, and -40.5 is the first one below
        // -40.
        QTest::newRow("above the maximum") << "Speed" << "250.01" << "Not taken: Speed: 250.01 km/h is above the maximum 250 km/h";
        QTest::newRow("below the minimum") << "Temp" << "-40.5" << "Not taken: Temp: -40.5 degC is below the minimum -40 degC";
        QTest::newRow("signed below") << "Torque" << "-500.25" << "Not taken: Torque: -500.25 Nm is below the minimum -500 Nm";
        QTest::newRow("no such name") << "Gear" << "Q" << "Gear: \"Q\" is neither a number nor one of its value names.";
        // A comma is refused and not read as 1.5 or 15. Texts that cannot be read get a different
        // message from values out of range, without "Not taken".
        QTest::newRow("decimal comma") << "Torque" << "1,5" << "Torque: \"1,5\" is neither a number nor one of its value names.";
        QTest::newRow("empty") << "Speed" << "" << "Speed: \"\" is neither a number nor one of its value names.";
    }

    void refusedValues()
    {
        QFETCH(QString, signal);
        QFETCH(QString, typed);
        QFETCH(QString, problem);
        WindowFixture w;
        TransmitTableWindow* table = openTable(w);
        const int row = table->addMessageRow(message(w, "Drive"));
        // A copy and not a reference, or the comparison after the refused entry would hold the row
        // against itself.
        const TransmitRow before = table->model().entry(row).row;
        enterValue(table, signal, typed);
        QCOMPARE(table->signalEditor().problem(), problem);
        // The status label gives a screen reader the same text that the editor reports as its
        // problem.
        QCOMPARE(field<QLabel>(table, "signalRowStatus")->accessibleDescription(), problem);
        QVERIFY(table->model().entry(row).row == before);
        QCOMPARE(bytes(table), QString("Bytes: 00 00 00 D8 00 00 00 00"));
    }

    // The multiplexor value chosen decides which signals the editor offers and sends.
    void multiplexedMessage()
    {
        WindowFixture w;
        w.openQuiet();
        TransmitTableWindow* table = openTable(w);
        const int row = table->addMessageRow(message(w, "Pages"));
        auto* signalTable = field<QTableWidget>(table, "signalRowSignals");
        // Reads the table anew on each call, because choosing another multiplexor value refills
        // the same widget.
        const auto names = [&] {
            QStringList list;
            for (int i = 0; i < signalTable->rowCount(); ++i)
                list << signalTable->item(i, 0)->text();
            return list;
        };
        // The row starts on the page with Level. Alive and Sum are there on both pages, and the
        // multiplexor Page is not in the list since it has its own box.
        QCOMPARE(names(), QStringList({"Level", "Alive", "Sum"}));
        choose(field<QComboBox>(table, "signalRowMux"), "1 (Hydraulics)");
        QCOMPARE(names(), QStringList({"Pressure", "Ratio", "Alive", "Sum"}));
        // Pressure is listed only on page 1, so the page has to be chosen before its value is
        // typed.
        enterValue(table, "Pressure", "-12.5");
        QCOMPARE(table->signalEditor().problem(), QString());
        QCOMPARE(table->model().entry(row).row.signalRow->muxValue, uint64_t(1));

        table->sendSelected();
        QTRY_COMPARE_WITH_TIMEOUT(table->model().entry(row).accepted, uint64_t(1), 5000);
        const std::vector<CanFrame> frames = sentFrames(WindowFixture::written());
        QCOMPARE(frames.size(), size_t(1));
        QVERIFY(frames[0].extended());
        auto values = decoded(w, frames[0]);
        // Page was never typed as a value: choosing the multiplexor value has to put it into the
        // frame, or the receiver would decode the wrong set of signals.
        QCOMPARE(values["Page"].raw, int64_t(1));
        QCOMPARE(values["Pressure"].physical, -12.5);
        QVERIFY(!values.count("Level"));
    }

    // The table file and the settings keep message rows; a row whose message no loaded
    // file defines is kept but not sent.
    void rowsAreSavedAndRead()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("table.csv");
        // Declared outside the inner block, so the rows outlive the first window and can be
        // compared with what the second one reads.
        std::vector<TransmitRow> rows;
        {
            WindowFixture w;
            TransmitTableWindow* table = openTable(w);
            // A plain row goes first, so that both kinds pass through the file, and the message
            // row is at index 1.
            table->addRow();
            table->addMessageRow(message(w, "Drive"));
            enterValue(table, "Speed", "88.5");
            QVERIFY(table->signalEditor().selectSignal("Torque"));
            choose(field<QComboBox>(table, "signalGenerator"), "Sine");
            enter(field<QLineEdit>(table, "signalMaximum"), "120");
            choose(field<QComboBox>(table, "checksumSignal"), "Crc");
            // The own polynomial is chosen before its value is typed, since the field belongs to
            // this kind of checksum.
            choose(field<QComboBox>(table, "checksumKind"), "CRC-8, own polynomial");
            enter(field<QLineEdit>(table, "checksumPoly"), "0x07");
            enter(field<QLineEdit>(table, "checksumBytes"), "0-3");
            QCOMPARE(table->signalEditor().problem(), QString());
            rows = table->model().rows();
            QCOMPARE(generatorOf(rows[1], "Torque").maximum, 120.0);
            QCOMPARE(rows[1].signalRow->checksum.spec.crc.poly, uint8_t(0x07));
            // Bit n of the mask stands for byte n, so "0-3" sets the bits 0 to 3: 1 + 2 + 4 + 8 =
            // 0x0F.
            QCOMPARE(rows[1].signalRow->checksum.spec.coveredBytes, uint8_t(0x0F));
            QVERIFY(table->saveFile(path));
            // The table is emptied first, so that equal rows afterwards can only come from the
            // file.
            table->model().setRows({});
            QVERIFY(table->loadFile(path));
            QVERIFY(table->model().rows() == rows);
        }
        WindowFixture w;  // the settings kept the table and the DBC file
        // Opened by hand and not through openTable, which would load the DBC file itself and hide
        // a file missing from the settings.
        w.dlg->findChild<QPushButton*>("openTransmitTable")->click();
        TransmitTableWindow* table = w.dlg->transmitTable();
        QVERIFY(table->model().rows() == rows);

        // Removing the file takes away the definition while the row stays. The adapter is opened
        // next, so the refusal below is about the missing message and not about a closed channel.
        SignalDatabases::of(w.dlg.get())->removeFile(0);
        w.openQuiet();
        auto* view = table->findChild<QTableView*>("transmitTable");
        view->setCurrentIndex(table->model().index(1, TransmitTableModel::Message));
        QVERIFY(field<QLabel>(table, "signalRowMessage")->text().contains("no loaded DBC file defines 0x123"));
        table->sendSelected();
        QCOMPARE(w.messages.size(), 1);
        // The text counts rows from 1, so the row at index 1 is "Row 2".
        QCOMPARE(w.messages[0], QString("Row 2 not sent: no loaded database defines 0x123 (Drive)"));
        QCOMPARE(WindowFixture::written(), QByteArray());
    }

    // Every control of the editor has a name a screen reader reads, and every label
    // that shows a value says it; the picture is saved for a look when asked.
    void editorIsNamedAndDrawn()
    {
        WindowFixture w;
        TransmitTableWindow* table = openTable(w);
        table->addMessageRow(message(w, "Drive"));
        // Only controls that are shown get checked below, so these choices decide which of the
        // checksum fields take part.
        choose(field<QComboBox>(table, "checksumSignal"), "Crc");
        choose(field<QComboBox>(table, "checksumKind"), "CRC-8, own polynomial");
        choose(field<QComboBox>(table, "checksumDataIdBytes"), "2 bytes (low, then high)");
        QVERIFY(table->signalEditor().selectSignal("Gear"));
        for (QWidget* widget : table->signalEditor().findChildren<QWidget*>()) {
            // Asks whether the widget would show with the table, and skips those the Tab key
            // cannot reach, such as plain labels.
            if (!widget->isVisibleTo(table) || !(widget->focusPolicy() & Qt::TabFocus))
                continue;
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
            QVERIFY(accessible);
            QVERIFY2(!accessible->text(QAccessible::Name).isEmpty(),
                     qPrintable(widget->objectName() + " " + widget->metaObject()->className() + " in "
                                + widget->parentWidget()->objectName()));
        }
        for (const char* name : {"signalRowMessage", "signalRowBytes", "signalRange", "signalUnit"}) {
            auto* label = field<QLabel>(table, name);
            // Gear has no unit, so that label alone may be empty. Its description must still equal
            // its text.
            QVERIFY2(!label->text().isEmpty() || QByteArray(name) == "signalUnit", name);
            QCOMPARE(label->accessibleDescription(), label->text());
        }
        QCOMPARE(field<QLabel>(table, "signalRange")->text(), QString("0 to 5"));

        // The picture: a waveform's fields and a refused maximum.
        QVERIFY(table->signalEditor().selectSignal("Torque"));
        choose(field<QComboBox>(table, "signalGenerator"), "Sine");
        enter(field<QLineEdit>(table, "signalMaximum"), "600");
        QCOMPARE(table->signalEditor().problem(), QString("Not taken: Torque: 600 Nm is above the maximum 500 Nm"));
        // The layout settles in the event loop, so the picture waits until the editor has a real
        // height.
        QTRY_VERIFY(table->signalEditor().height() > 300);  // laid out once shown
        const QImage picture = table->grab().toImage();
        QVERIFY(!picture.isNull());
        const QString folder = qEnvironmentVariable("ZENTARO_SCREENSHOTS");
        if (!folder.isEmpty())
            QVERIFY(picture.save(folder + "/transmit-table-signals.png"));
    }
};

// Supplies main with a QApplication, which widgets need. The moc include must follow because the
// class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestSignalRows)
#include "test_signalrows.moc"
