// The window's controls and their arrangement.
#include "app/window/controlids.h"
#include "app/window/czentarodlg.h"
#include "app/framelist/framecolumns.h"
#include "app/framelist/framelistview.h"
#include "app/window/infobox.h"
#include "app/tools/toolrow.h"
#include "protocol/commands.h"
#include "protocol/setupcommands.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QKeySequence>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QStyle>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// Pixel width of the single column sized in the known and filter lists.
constexpr int ID_COLUMN_WIDTH = 80;
// Least height of the frame list in pixels; its width is worked out from its columns.
constexpr int LIST_HEIGHT = 260;
constexpr int SHORT_FIELD_WIDTH = 50;  // four characters

}  // namespace

// Creates the controls, registers each under its id and nests the layouts from the inside out. It
// must run before connectHandlers and setUpTools: the first looks controls up by id, the second
// needs m_frameList, m_info and m_tools. Qt's default tab order follows creation order, so moving
// a creation line also moves that control in the tab sequence.
void CZentaroDlg::buildControls()
{
    // The helpers below create their widgets as children of the dialog. Adding one to a group
    // box's layout later makes the box its parent, and Qt's parent ownership deletes it.
    auto group = [this](int id, const QString& title) {
        auto* box = new QGroupBox(title, this);
        box->setAccessibleName(title);  // a nested box would be announced with its outer box's title
        registerControl(id, box);
        return box;
    };
    auto label = [this](int id, const QString& text) {
        auto* l = new QLabel(text, this);
        registerControl(id, l);
        return l;
    };
    auto button = [this](int id, const QString& text) {
        auto* b = new QPushButton(text, this);
        b->setAutoDefault(false);  // Enter belongs to the window, not to a focused button
        registerControl(id, b);
        return b;
    };
    // The limit counts characters, prefix included: 10 hold 0x1FFFFFFF or 4294967295, and 4 hold
    // 0xFF.
    auto edit = [this](int id, int limit) {
        auto* e = new QLineEdit(this);
        e->setMaxLength(limit);
        registerControl(id, e);
        return e;
    };
    auto check = [this](int id, const QString& text) {
        auto* c = new QCheckBox(text, this);
        registerControl(id, c);
        return c;
    };
    // An editable list: a value can be picked or typed. NoInsert keeps typed text from being added
    // to the entries when Enter is pressed.
    auto selector = [this](int id) {
        auto* c = new QComboBox(this);
        c->setEditable(true);
        c->setInsertPolicy(QComboBox::NoInsert);
        c->setMaxVisibleItems(14);
        registerControl(id, c);
        return c;
    };
    // Builds one of the two identifier tables. The view does not take ownership of the model,
    // which stays with m_monitor.
    auto idList = [this](int id, IdListModel* model) {
        // A table keeps no laid-out item per row, so a list of a million identifiers
        // stays cheap to move when a tick brings new ones.
        auto* view = new QTableView(this);
        // Set before the column width further down: the header ignores a width for a column it
        // does not have yet, and the columns come from the model.
        view->setModel(model);
        view->verticalHeader()->hide();
        // The hidden header still governs the row heights. Fixed mode with one default size gives
        // the rows a single height, the font's height plus 2 pixels, without measuring their
        // contents.
        view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 2);
        view->setShowGrid(false);
        view->setWordWrap(false);
        // selectedIds relies on this: selectedRows() returns only rows that are selected across
        // their whole width.
        view->setSelectionBehavior(QAbstractItemView::SelectRows);
        // Allows Ctrl and Shift selection, so one press of a move button can carry several
        // identifiers.
        view->setSelectionMode(QAbstractItemView::ExtendedSelection);
        view->setEditTriggers(QAbstractItemView::NoEditTriggers);
        view->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        view->horizontalHeader()->setStretchLastSection(false);
        view->horizontalHeader()->setSectionsClickable(false);
        view->horizontalHeader()->setHighlightSections(false);
        view->setColumnWidth(0, ID_COLUMN_WIDTH);
        // 80 + 24 makes the view 104 pixels wide, leaving 24 beside the column.
        view->setFixedWidth(ID_COLUMN_WIDTH + 24);
        registerControl(id, view);
        return view;
    };

    // Device, bit rate and info box across the top.
    auto* deviceGroup = group(IDC_DEVICE_GROUP, "Select device");
    m_device = selector(IDC_DEVICE);
    m_device->setMinimumWidth(110);
    m_open = button(IDC_OPEN, "Open");
    // Buttons without a member are reached later through their id, as connectHandlers does.
    auto* listenOnlyButton = button(IDC_LISTEN_ONLY, "Listen Only");
    auto* deviceLayout = new QGridLayout(deviceGroup);
    // The device list spans both columns, above the two buttons side by side.
    deviceLayout->addWidget(m_device, 0, 0, 1, 2);
    deviceLayout->addWidget(m_open, 1, 0);
    deviceLayout->addWidget(listenOnlyButton, 1, 1);

    auto* bitRateGroup = group(IDC_BITRATE_GROUP, "Select Baudrate or set BTR Register");
    m_bitRate = selector(IDC_BITRATE);
    for (const char* rate : BIT_RATE_TEXTS)
        m_bitRate->addItem(rate);
    // The first entry added to an empty combo box becomes current by itself. Resetting the index
    // to -1 leaves the field blank, so no bit rate appears chosen at the start.
    m_bitRate->setCurrentIndex(-1);
    auto* bitRateLayout = new QVBoxLayout(bitRateGroup);
    bitRateLayout->addWidget(m_bitRate);
    bitRateLayout->addWidget(label(IDC_BTR_FORMAT, "Format: BTR0:BTR1"));

    m_info = new InfoBox(this);
    registerControl(IDC_INFO, m_info);

    // Acceptance filter and register access below them.
    auto* codeGroup = group(IDC_ACCEPT_CODE_GROUP, "Acceptance Code");
    // Ten characters take a full 32-bit value in either notation, 0xFFFFFFFF or 4294967295.
    m_acceptanceCode = edit(IDC_ACCEPT_CODE, 10);
    (new QVBoxLayout(codeGroup))->addWidget(m_acceptanceCode);
    auto* maskGroup = group(IDC_ACCEPT_MASK_GROUP, "Acceptance Mask");
    m_acceptanceMask = edit(IDC_ACCEPT_MASK, 10);
    (new QVBoxLayout(maskGroup))->addWidget(m_acceptanceMask);

    auto* readGroup = group(IDC_READ_GROUP, "Read SJA1000 Register");
    // Four characters are enough for one byte, 0xFF or 255.
    m_readRegister = edit(IDC_READ_REGISTER, 4);
    m_readRegister->setFixedWidth(SHORT_FIELD_WIDTH);
    auto* readLayout = new QHBoxLayout(readGroup);
    readLayout->addWidget(label(IDC_READ_LABEL, "Register"));
    readLayout->addWidget(m_readRegister);
    readLayout->addWidget(button(IDC_READ, "Read"));
    readLayout->addStretch();

    auto* writeGroup = group(IDC_WRITE_GROUP, "Write SJA1000 Register");
    m_writeRegister = edit(IDC_WRITE_REGISTER, 4);
    m_writeData = edit(IDC_WRITE_DATA, 4);
    m_writeRegister->setFixedWidth(SHORT_FIELD_WIDTH);
    m_writeData->setFixedWidth(SHORT_FIELD_WIDTH);
    auto* writeLayout = new QHBoxLayout(writeGroup);
    writeLayout->addWidget(label(IDC_WRITE_REG_LABEL, "Register"));
    writeLayout->addWidget(m_writeRegister);
    writeLayout->addWidget(label(IDC_WRITE_DATA_LABEL, "Data"));
    writeLayout->addWidget(m_writeData);
    writeLayout->addWidget(button(IDC_WRITE, "Write"));
    writeLayout->addStretch();

    auto* diagnosticsRow = new QHBoxLayout;
    diagnosticsRow->addWidget(button(IDC_ALC, "ALC"));
    diagnosticsRow->addWidget(button(IDC_ECR, "ECR"));
    diagnosticsRow->addWidget(button(IDC_STATUS, "Status"));
    diagnosticsRow->addWidget(button(IDC_VERSION, "Version"));
    diagnosticsRow->addStretch();
    diagnosticsRow->addWidget(button(IDC_CLEAR_INFO, "Clear Info Box"));

    auto* top = new QGridLayout;
    top->addWidget(deviceGroup, 0, 0);
    top->addWidget(bitRateGroup, 0, 1);
    top->addWidget(codeGroup, 1, 0);
    top->addWidget(maskGroup, 2, 0);
    top->addWidget(readGroup, 1, 1);
    top->addWidget(writeGroup, 2, 1);
    // Spans rows 0 to 2 in the third column, beside both columns of group boxes.
    top->addWidget(m_info, 0, 2, 3, 1);
    // Row 3 spans the three columns, so the buttons line up under the groups and the info box
    // alike.
    top->addLayout(diagnosticsRow, 3, 0, 1, 3);
    // The other two columns have no stretch, so width beyond what the groups need goes to the info
    // box.
    top->setColumnStretch(2, 1);

    // Transmit frame across the full width.
    auto* transmitGroup = group(IDC_TRANSMIT_GROUP, "Transmit Frame");
    auto* identifierGroup = group(IDC_IDENTIFIER_GROUP, "Identifier");
    m_identifier = edit(IDC_IDENTIFIER, 10);
    m_identifier->setFixedWidth(90);
    (new QVBoxLayout(identifierGroup))->addWidget(m_identifier);
    auto* flagsGroup = group(IDC_FLAGS_GROUP, "Frame Flags");
    m_extended = check(IDC_EXTENDED, "Extented");
    m_rtr = check(IDC_RTR, "RTR");
    auto* flagsLayout = new QHBoxLayout(flagsGroup);
    flagsLayout->addWidget(m_extended);
    flagsLayout->addWidget(m_rtr);
    auto* dataGroup = group(IDC_DATA_GROUP, "Data");
    auto* dataLayout = new QHBoxLayout(dataGroup);
    // The ids of the eight byte fields must stay consecutive from IDC_DATA0: m_data[3] is
    // registered as IDC_DATA0 + 3. Inserting another id into that run would make two controls
    // share a number.
    for (int i = 0; i < 8; ++i) {
        m_data[i] = edit(IDC_DATA0 + i, 4);
        m_data[i]->setFixedWidth(44);
        dataLayout->addWidget(m_data[i]);
    }
    m_period = edit(IDC_PERIOD, 5);
    // Digits only, and the star lets the field be empty. Together with the length of 5 the largest
    // entry is 99999; zero and an empty field still pass, so the code that reads the period has to
    // deal with them. The field owns its validator.
    m_period->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), m_period));
    m_period->setFixedWidth(50);
    m_cyclic = check(IDC_CYCLIC, "Cyclic");

    auto* transmitLayout = new QGridLayout(transmitGroup);
    transmitLayout->addWidget(identifierGroup, 0, 0);
    transmitLayout->addWidget(flagsGroup, 0, 1);
    // Takes columns 2 and 3, which lets Clear Data stand under its right-hand part in row 1,
    // column 3, while the hint fills columns 0 to 2.
    transmitLayout->addWidget(dataGroup, 0, 2, 1, 2);
    auto* sendColumn = new QVBoxLayout;
    sendColumn->addWidget(button(IDC_SEND, "Send Frame"));
    auto* cyclicRow = new QHBoxLayout;
    cyclicRow->addWidget(m_period);
    cyclicRow->addWidget(new QLabel("ms", this));
    cyclicRow->addWidget(m_cyclic);
    sendColumn->addLayout(cyclicRow);
    // Column 4 holds Send Frame above the period field and the Cyclic box, to the right of the
    // data bytes.
    transmitLayout->addLayout(sendColumn, 0, 4);
    transmitLayout->addWidget(
        label(IDC_ENTRY_HINT, "All values can be given in decimal or in hexadecimal form (0x...)"), 1, 0, 1, 3);
    transmitLayout->addWidget(button(IDC_CLEAR_DATA, "Clear Data"), 1, 3);

    // Frame list on the left, known and filter lists to its right.
    auto* listHead = new QHBoxLayout;
    listHead->addWidget(label(IDC_FRAME_LIST_LABEL, "Frame List"));
    listHead->addStretch();
    listHead->addWidget(button(IDC_TIME_STAMP, "Time Stamp"));
    m_ascii = check(IDC_ASCII, "ASCII Data");
    listHead->addWidget(m_ascii);

    m_frameList = new FrameListView(this);
    // The view only refers to the model; the frames belong to m_monitor. The model is in place
    // before FrameColumns is built on the view.
    m_frameList->setModel(&m_monitor.frames());
    // Every column shows its header and its widest text whole, side by side.
    m_frameColumns = std::make_unique<FrameColumns>(m_frameList);
    // Asked of the style because the width of a scroll bar differs between platforms and themes.
    const int scrollBarWidth = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_frameList);
    // Columns, scroll bar and the frame on both sides. Columns of 600, a bar of 16 and a frame of
    // 1 would give 600 + 16 + 2 = 618 pixels.
    m_frameList->setMinimumSize(m_frameColumns->fittedWidth() + scrollBarWidth + 2 * m_frameList->frameWidth(),
                                LIST_HEIGHT);
    registerControl(IDC_FRAME_LIST, m_frameList);

    auto* listButtons = new QHBoxLayout;
    listButtons->addWidget(button(IDC_SAVE_LIST, "Save Frame List"));
    listButtons->addWidget(button(IDC_CLEAR_LIST, "Clear Frame List"));
    listButtons->addStretch();

    auto* counters = new QHBoxLayout;
    counters->addWidget(label(IDC_SENT_LABEL, "Sent Frames:"));
    // Room for the largest 64-bit count, so the window never grows as the counts do.
    const int countWidth = fontMetrics().horizontalAdvance(QString(20, QLatin1Char('8')));
    m_sent = label(IDC_SENT, "0");
    m_sent->setMinimumWidth(countWidth);
    counters->addWidget(m_sent);
    counters->addWidget(label(IDC_RECEIVED_LABEL, "Received Frames:"));
    m_received = label(IDC_RECEIVED, "0");
    m_received->setMinimumWidth(countWidth);
    counters->addWidget(m_received);
    counters->addStretch();

    auto* frameColumn = new QVBoxLayout;
    frameColumn->addLayout(listHead);
    // The only stretch in this column, so the list takes spare height while the rows of buttons
    // and counters keep theirs.
    frameColumn->addWidget(m_frameList, 1);
    frameColumn->addLayout(listButtons);
    frameColumn->addLayout(counters);

    // These are the same two models that onToFilter and onFromFilter read the selection from; view
    // and model must stay paired.
    m_knownList = idList(IDC_KNOWN, &m_monitor.known());
    m_filterList = idList(IDC_FILTER, &m_monitor.filter());
    auto* moveButtons = new QVBoxLayout;
    // The stretch here and the one after the buttons hold the pair at mid-height between the two
    // lists.
    moveButtons->addStretch();
    auto* toFilter = button(IDC_TO_FILTER, ">>");
    auto* fromFilter = button(IDC_FROM_FILTER, "<<");
    toFilter->setFixedWidth(36);
    fromFilter->setFixedWidth(36);
    moveButtons->addWidget(toFilter);
    moveButtons->addWidget(fromFilter);
    moveButtons->addStretch();

    auto* idColumns = new QHBoxLayout;
    idColumns->addWidget(m_knownList);
    idColumns->addLayout(moveButtons);
    idColumns->addWidget(m_filterList);
    auto* rightColumn = new QVBoxLayout;
    // Moves the identifier lists down by the height of the ASCII Data box, to make up for the
    // heading row above the frame list on the left.
    rightColumn->addSpacing(m_ascii->sizeHint().height());
    rightColumn->addLayout(idColumns, 1);
    auto* exitRow = new QHBoxLayout;
    exitRow->addStretch();
    exitRow->addWidget(button(IDC_EXIT, "Exit"));
    rightColumn->addLayout(exitRow);

    auto* bottom = new QHBoxLayout;
    bottom->addLayout(frameColumn, 1);
    bottom->addLayout(rightColumn);

    // The outermost layout is installed on the dialog itself; the layouts added to it become its
    // children and are deleted with it.
    auto* root = new QVBoxLayout(this);
    root->addLayout(top);
    root->addWidget(transmitGroup);
    root->addLayout(bottom, 1);
    // Receives the root layout after the other parts are in it. setUpTools passes this object to
    // the tools, so it has to exist before that runs.
    m_tools = std::make_unique<ToolRow>(*root, *this);

    // Comes after the last control is made, because it uses the member pointers and control(id)
    // without checking them.
    nameControls();

    // Replaces the whole set of flags, so a button not listed, such as maximise, is not requested.
    // Qt hides a visible window when its flags change, so this belongs before the window is shown.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowCloseButtonHint);
    // Ties the window to the layout's size hint: the user cannot resize it, and it follows when
    // the contents ask for more or less room. That is why the counters reserve their full width
    // above.
    root->setSizeConstraint(QLayout::SetFixedSize);
}

// Names for assistive technology where a control's caption, or the title of the box
// around it, would not tell it from its neighbours.
void CZentaroDlg::nameControls()
{
    m_device->setAccessibleName("Device serial");
    m_bitRate->setAccessibleName("Bit rate or BTR0:BTR1");
    m_info->setAccessibleName("Info box");
    m_acceptanceCode->setAccessibleName("Acceptance code value");
    m_acceptanceMask->setAccessibleName("Acceptance mask value");
    m_readRegister->setAccessibleName("Register to read");
    m_writeRegister->setAccessibleName("Register to write");
    m_writeData->setAccessibleName("Data to write");
    m_identifier->setAccessibleName("Frame identifier");
    // Spoken numbers start at 1 while the array starts at 0: m_data[0] is announced as Data byte 1
    // and m_data[7] as Data byte 8.
    for (int i = 0; i < 8; ++i)
        m_data[i]->setAccessibleName(QString("Data byte %1").arg(i + 1));
    m_period->setAccessibleName("Cyclic period in ms");
    m_frameList->setAccessibleName("Frame List");
    m_knownList->setAccessibleName("Known IDs");
    m_filterList->setAccessibleName("Filter IDs");
    // The captions are mere arrows, and the two buttons have no member, so they are fetched by id.
    control(IDC_TO_FILTER)->setAccessibleName("Add to Filter IDs");
    control(IDC_FROM_FILTER)->setAccessibleName("Remove from Filter IDs");
}

// Wires the registered controls to their handlers. It needs the controls from buildControls and
// must run once, since a second run would connect each handler again and a click would act twice.
void CZentaroDlg::connectHandlers()
{
    // The cast is unchecked, so the id must belong to a button or check box; an id of another kind
    // of control would be undefined behaviour. The dialog is the context object, so the
    // connections end with it.
    auto onClick = [this](int id, auto handler) {
        connect(static_cast<QAbstractButton*>(control(id)), &QAbstractButton::clicked, this, handler);
    };
    onClick(IDC_CLEAR_INFO, [this] { clearInfo(); });
    onClick(IDC_OPEN, [this] { onOpenClose(); });
    onClick(IDC_LISTEN_ONLY, [this] { onListenOnly(); });
    // Status, ECR and ALC differ only in the command they pass, so they share sendSimple instead
    // of having a handler each.
    onClick(IDC_STATUS, [this] { sendSimple(CMD_STATUS); });
    onClick(IDC_VERSION, [this] { onVersion(); });
    onClick(IDC_ECR, [this] { sendSimple(CMD_ERROR_CAPTURE); });
    onClick(IDC_ALC, [this] { sendSimple(CMD_ARBITRATION_LOST); });
    onClick(IDC_TIME_STAMP, [this] { onTimeStamp(); });
    onClick(IDC_READ, [this] { onReadRegister(); });
    onClick(IDC_WRITE, [this] { onWriteRegister(); });
    onClick(IDC_SEND, [this] { onSendFrame(); });
    onClick(IDC_CLEAR_DATA, [this] { onClearData(); });
    // The box's state runs the cycle, whatever changed it: a click, a key, assistive technology.
    connect(m_cyclic, &QCheckBox::toggled, this, [this] { onCyclic(); });
    onClick(IDC_CLEAR_LIST, [this] { onClearFrameList(); });
    onClick(IDC_TO_FILTER, [this] { onToFilter(); });
    onClick(IDC_FROM_FILTER, [this] { onFromFilter(); });
    onClick(IDC_SAVE_LIST, [this] { onSaveFrameList(); });
    // The same exitSequence is run from setUpTools when a save finishes with m_exitAfterSave set.
    onClick(IDC_EXIT, [this] { exitSequence(); });
}
