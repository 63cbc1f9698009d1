// The Transactions window over an opened capture: exchanges paired and named,
// filtered, their frames selected in the frame list, and exported as CSV.
#include "app/framelist/framelistview.h"
#include "app/protocols/protocoltools.h"
#include "app/protocols/transactionsmodel.h"
#include "app/protocols/transactionswindow.h"
#include "protocols/transactionlog.h"
#include "windowfixture.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTableView>
#include <QTemporaryDir>

namespace {

// A VIN read over UDS (first frame, flow control, two consecutive frames), an
// OBD-II engine speed, and an unrelated frame between them.
const char LOG[] =
    "(1.000000) can0 7E0#0322F19000000000\n"
    "(1.010000) can0 7E8#101462F190575657\n"
    "(1.011000) can0 7E0#3000000000000000\n"
    "(1.012000) can0 7E8#215A5A5A314A5A58\n"
    "(1.013000) can0 7E8#2257303030303031\n"
    "(1.500000) can0 123#1122\n"
    "(2.000000) can0 7DF#02010C0000000000\n"
    "(2.010000) can0 7E8#04410C1AF8000000\n";

}  // namespace

class TestTransactions : public QObject {
    Q_OBJECT

private slots:
    // The settings are wiped before the window is made, so that it cannot start from values an
    // earlier test stored.
    void init()
    {
        forgetSettings();
        w = std::make_unique<WindowFixture>();
    }
    // QTest calls this after a failed test too, so the window is gone before the next init() wipes
    // the settings.
    void cleanup() { w.reset(); }

    void listsAndFilters();
    void selectsItsFramesAndExports();
    void clearedWithTheList();
    void liveFromTheSimulatedEcu();

private:
    // The file is closed first so that its content is on disk when the window reads it. Loading
    // goes on after openCapture() returns, so the wait is needed before anything is counted.
    void openLog()
    {
        QFile file(dir.filePath("diag.log"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(LOG);
        file.close();
        QVERIFY(w->dlg->openCapture(file.fileName()));
        QTRY_VERIFY_WITH_TIMEOUT(!w->dlg->isLoadingCapture(), 30'000);
    }

    // Lives as long as the test object, so each openLog() overwrites the same diag.log.
    QTemporaryDir dir;
    std::unique_ptr<WindowFixture> w;
};

void TestTransactions::listsAndFilters()
{
    openLog();
    // First asked for after the capture has loaded, so the transactions must also be found in
    // frames that were there before the window.
    TransactionsWindow& window = w->dlg->protocols().window();
    TransactionsModel& model = window.model();
    // Eight frames make two exchanges: the first five are the VIN read and the last two the engine
    // speed. The 0x123 frame belongs to neither.
    QCOMPARE(model.rowCount(), 2);
    // Rows are those the model shows now, so row 0 becomes a different transaction once a filter
    // is set.
    const auto cell = [&](int row, int column) { return model.index(row, column).data().toString(); };
    QCOMPARE(cell(0, TransactionsModel::PROTOCOL), QString("UDS"));
    QVERIFY2(cell(0, TransactionsModel::SERVICE).contains("ReadDataByIdentifier"), qPrintable(cell(0, 3)));
    // The text is put together from three frames: WVW in the first, ZZZ1JZX in the second and
    // W000001 in the third.
    QVERIFY2(cell(0, TransactionsModel::SUMMARY).contains("WVWZZZ1JZXW000001"), qPrintable(cell(0, 5)));
    QCOMPARE(cell(1, TransactionsModel::PROTOCOL), QString("OBD-II"));
    QCOMPARE(window.statusText(), QString("2 of 2 transactions"));

    auto* protocol = window.findChild<QComboBox*>("transactionProtocol");
    protocol->setCurrentIndex(protocol->findText("OBD-II"));
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(cell(0, TransactionsModel::PROTOCOL), QString("OBD-II"));
    // Back to the entry that shows all protocols, or the address filter below would work on one
    // row only.
    protocol->setCurrentIndex(0);

    auto* address = window.findChild<QLineEdit*>("transactionAddress");
    address->setText("7DF");
    QCOMPARE(model.rowCount(), 1);
    // The 0x prefix and small letters are accepted. Both exchanges match because an address is
    // compared with the answering side as well, and 7E8 answered both.
    address->setText("0x7e8");
    QCOMPARE(model.rowCount(), 2);
    // Not hexadecimal: said, and the filter goes on without it.
    address->setText("7G0");
    QCOMPARE(model.rowCount(), 2);
    QVERIFY(window.statusText().contains("not hexadecimal"));
    QCOMPARE(window.findChild<QLabel*>("transactionStatus")->accessibleDescription(), window.statusText());
    address->clear();

    // Service numbers are hexadecimal: 22 is the request byte of the VIN read, while the engine
    // speed request uses 01.
    window.findChild<QLineEdit*>("transactionService")->setText("22");
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(cell(0, TransactionsModel::PROTOCOL), QString("UDS"));
}

void TestTransactions::selectsItsFramesAndExports()
{
    openLog();
    TransactionsWindow& window = w->dlg->protocols().window();
    auto* table = window.findChild<QTableView*>("transactionTable");
    table->setCurrentIndex(window.model().index(0, 0));
    // The 5A comes from the second frame of the answer and follows directly on 57, so the frame's
    // leading 21 has been removed from the joined bytes.
    QVERIFY2(window.detailsText().contains("62 F1 90 57 56 57 5A"), qPrintable(window.detailsText()));

    const FrameListView& list = *w->dlg->findChild<FrameListView*>();
    // Rows 0 to 4 are the whole VIN exchange, the flow control frame included. Row 5 is the
    // unrelated frame, and row 6 starts the other transaction.
    for (int row = 0; row < 5; ++row)
        QVERIFY2(list.isRowSelected(row), qPrintable(QString::number(row)));
    QVERIFY(!list.isRowSelected(5));
    QVERIFY(!list.isRowSelected(6));

    const QString csv = dir.filePath("transactions.csv");
    QVERIFY(window.exportCsv(csv));
    QFile file(csv);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    QCOMPARE(lines.size(), 4);  // header, two rows, and the end of the last line
    QVERIFY(lines[1].contains("ReadDataByIdentifier"));

    // A folder is no file to write: said, and false.
    QVERIFY(!window.exportCsv(dir.path()));
    QVERIFY(!w->prompt.messages.isEmpty());
}

// Both the shown rows and the log behind them must go, or transactions would point at frames no
// longer in the list.
void TestTransactions::clearedWithTheList()
{
    openLog();
    TransactionsWindow& window = w->dlg->protocols().window();
    QCOMPARE(window.model().rowCount(), 2);
    w->click(IDC_CLEAR_LIST);
    QCOMPARE(window.model().rowCount(), 0);
    QCOMPARE(w->dlg->protocols().log().size(), size_t(0));
}

void TestTransactions::liveFromTheSimulatedEcu()
{
    // The operator asks the simulated bus's ECU for the engine speed, as with any frame.
    w->openQuiet();
    w->dlg->protocols().window();  // decoding starts with the window
    w->type(IDC_IDENTIFIER, "0x7DF");
    // Two payload bytes follow the length 02: service 01 and parameter 0C, the engine speed.
    for (const auto& [field, value] : {std::pair{0, "0x02"}, {1, "0x01"}, {2, "0x0C"}})
        w->type(IDC_DATA0 + field, value);
    w->click(IDC_SEND);
    QCOMPARE(w->messages, QStringList());
    const TransactionLog& log = w->dlg->protocols().log();
    // The answer comes from the simulator after the send has returned, so the log is watched while
    // events run.
    QTRY_COMPARE_WITH_TIMEOUT(log.size(), size_t(1), 5'000);
    QCOMPARE(log.at(0).protocol, Protocol::Obd2);
    QVERIFY(log.at(0).ok());
    // The source is the address the request was sent to, 7DF, and the target is the one that
    // answered.
    QCOMPARE(log.at(0).source, 0x7DFu);
    QCOMPARE(log.at(0).target, 0x7E8u);
    QVERIFY2(log.summary(0).find("rpm") != std::string::npos, log.summary(0).c_str());
}

QTEST_MAIN(TestTransactions)
#include "test_transactions.moc"
