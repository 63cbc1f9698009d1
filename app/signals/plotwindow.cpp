/*
 * Lets the user choose what to plot and keeps the feed, the signal tree, the channel list and the
 * plot in step. The feed's channels are the shared state: tree ticks and list rows are rebuilt
 * from them, and the plot reads them through a pointer. A ticked signal, a typed raw byte and the
 * public add methods all end in addChannel, which hands the channel to the feed together with the
 * stored frames. When the databases change, channels are filtered first and the tree is rebuilt
 * after, because both its ticks and its stored addresses depend on the result.
 */
#include "app/signals/plotwindow.h"

#include "app/signals/plotwidget.h"
#include "app/signals/signaldatabases.h"
#include "capture/capturepipeline.h"
#include "monitor/framelistmodel.h"
#include "settings/settingsstore.h"
#include "settings/signalsettings.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QScrollBar>
#include <QSpinBox>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// These roles hold the addresses of a DbcMessage and a DbcSignal as integers. They are valid only
// while that database is loaded, so the tree has to be rebuilt whenever the databases change.
constexpr int ROLE_MESSAGE = Qt::UserRole;
constexpr int ROLE_SIGNAL = Qt::UserRole + 1;

// Pads to three hex digits for a standard identifier and eight for an extended one: 0x1A reads 01A
// or 0000001A.
QString idText(uint32_t id, bool extended)
{
    return QString::number(id, 16).toUpper().rightJustified(extended ? 8 : 3, '0');
}

} // namespace

PlotWindow::PlotWindow(SignalDatabases& databases, CapturePipeline& capture, FrameListModel& frames, QWidget* parent)
    : ToolWindow("Plots", parent, "Signals/plotGeometry"), m_databases(databases), m_capture(capture), m_frames(frames)
{
    setObjectName("plotWindow");
    setWindowTitle("Signal Plots - Zentaro");
    setAccessibleName("Signal plots");

    m_signalTree = new QTreeWidget(this);
    m_signalTree->setObjectName("plotSignals");
    m_signalTree->setAccessibleName("Signals to plot");
    m_signalTree->setHeaderLabels({"Signal", "Unit"});
    // Names are never cut: the columns fit their texts, and a pane too narrow scrolls.
    m_signalTree->header()->setStretchLastSection(false);
    m_signalTree->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    m_signalTree->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);

    auto* rawGroup = new QGroupBox("Raw byte", this);
    m_rawId = new QLineEdit(rawGroup);
    m_rawId->setObjectName("plotRawId");
    m_rawId->setAccessibleName("Identifier of the raw byte");
    m_rawId->setPlaceholderText("hex, e.g. 100 or 18FEF100");
    m_rawByte = new QSpinBox(rawGroup);
    m_rawByte->setObjectName("plotRawByte");
    m_rawByte->setAccessibleName("Data byte to plot");
    // Counts from zero, and the value goes unchanged into the channel's byteIndex.
    m_rawByte->setRange(0, 7);
    auto* addRaw = new QPushButton("&Add", rawGroup);
    addRaw->setObjectName("plotAddRaw");
    addRaw->setAccessibleName("Plot the raw byte");
    // The identifier on a line of its own, wide enough for its hint.
    const int margins = m_rawId->textMargins().left() + m_rawId->textMargins().right() + 16;
    // Measured from the hint in the current font, so a larger font widens the field too.
    m_rawId->setMinimumWidth(m_rawId->fontMetrics().horizontalAdvance(m_rawId->placeholderText()) + margins);
    auto* idLabel = new QLabel("&ID", rawGroup);
    idLabel->setBuddy(m_rawId);
    auto* byteLabel = new QLabel("B&yte", rawGroup);
    byteLabel->setBuddy(m_rawByte);
    auto* rawLayout = new QGridLayout(rawGroup);
    rawLayout->addWidget(idLabel, 0, 0);
    rawLayout->addWidget(m_rawId, 0, 1, 1, 3);
    rawLayout->addWidget(byteLabel, 1, 0);
    rawLayout->addWidget(m_rawByte, 1, 1);
    rawLayout->addWidget(addRaw, 1, 3);
    rawLayout->setColumnStretch(2, 1);

    m_channelList = new QListWidget(this);
    m_channelList->setObjectName("plotChannels");
    m_channelList->setAccessibleName("Plotted channels");
    m_channelList->setMaximumHeight(110);
    auto* remove = new QPushButton("&Remove", this);
    remove->setObjectName("plotRemove");
    remove->setAccessibleName("Remove the selected plotted channel");

    auto* left = new QWidget(this);
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->addWidget(m_signalTree, 1);
    leftLayout->addWidget(rawGroup);
    leftLayout->addWidget(new QLabel("Plotted:", left));
    leftLayout->addWidget(m_channelList);
    leftLayout->addWidget(remove);

    m_plot = new PlotWidget(this);
    m_follow = new QCheckBox("&Follow live", this);
    m_follow->setObjectName("plotFollow");
    m_follow->setAccessibleName("Follow the newest frames");
    m_follow->setChecked(true);
    auto* fit = new QPushButton("Fit &all", this);
    fit->setObjectName("plotFit");
    fit->setAccessibleName("Show the whole capture");
    auto* hint = new QLabel("Wheel: zoom time, Shift+wheel: zoom values, drag: pan, Home: fit all", this);
    hint->setEnabled(false);
    auto* right = new QWidget(this);
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->addWidget(m_plot, 1);
    auto* controls = new QHBoxLayout;
    controls->addWidget(m_follow);
    controls->addWidget(fit);
    controls->addWidget(hint, 1);
    rightLayout->addLayout(controls);

    m_splitter = new QSplitter(this);
    m_splitter->addWidget(left);
    m_splitter->addWidget(right);
    // Extra width goes to the plot when the window grows; the signal pane keeps its size.
    m_splitter->setStretchFactor(1, 1);
    m_splitter->setSizes({260, 640});
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_splitter);

    // The plot keeps this address, so the feed must go on using the same vector. After a change to
    // it a repaint is enough.
    m_plot->setChannels(&m_feed.channels());
    // Set before subscribing, so the first update from the capture already reaches the plot, which
    // must exist by then.
    m_feed.setOnUpdate([this] { m_plot->setLatest(m_feed.latest()); });
    m_capture.subscribe(&m_feed);

    connect(m_signalTree, &QTreeWidget::itemChanged, this, &PlotWindow::onItemChanged);
    connect(addRaw, &QPushButton::clicked, this, &PlotWindow::onAddRaw);
    connect(m_rawId, &QLineEdit::returnPressed, this, &PlotWindow::onAddRaw);
    connect(remove, &QPushButton::clicked, this, &PlotWindow::onRemove);
    // The box and the plot drive each other. The loop ends because setFollowing returns early on
    // an unchanged state and a check box emits toggled only on a change.
    connect(m_follow, &QCheckBox::toggled, m_plot, &PlotWidget::setFollowing);
    connect(m_plot, &PlotWidget::followingChanged, m_follow, &QCheckBox::setChecked);
    connect(fit, &QPushButton::clicked, m_plot, &PlotWidget::fitAll);
    connect(&m_databases, &SignalDatabases::changed, this, [this] {
        // Signal channels of a file that went away go with it; the rest are kept.
        std::vector<PlotChannel> kept;
        // Copied out first because clearChannels empties the vector being read.
        for (const PlotChannel& c : m_feed.channels()) {
            // A raw byte has no signal and depends on no file, so it stays whatever is loaded.
            bool stays = !c.signal;
            for (const auto& f : m_databases.files())
                stays = stays || f.database == c.database;
            if (stays)
                kept.push_back(c);
        }
        m_feed.clearChannels();
        for (PlotChannel& c : kept)
            m_feed.addChannel(std::move(c), m_frames.store());
        // Must follow the feed update, since the tree reads its ticks from the feed's channels.
        rebuildSignalTree();
        refreshChannelList();
    });

    resize(920, 520);
    auto store = openSettingsStore();
    restorePlacement();
    rebuildSignalTree();
    refreshChannelList();
}

void PlotWindow::rebuildSignalTree()
{
    // Filling an item emits itemChanged. Once both roles are set but the tick is not,
    // onItemChanged would see a plotted signal as unticked and remove its channel.
    m_rebuilding = true;
    m_signalTree->clear();
    for (const auto& file : m_databases.files()) {
        for (const DbcMessage& msg : file.database->messages) {
            // Only what this decoder uses: a message another file already defines is not offered.
            if (m_databases.decoder().find(msg.id, msg.extended) != &msg)
                continue;
            // Message rows carry neither role, which is how onItemChanged tells them from signal
            // rows.
            auto* top = new QTreeWidgetItem(m_signalTree, {QString("%1 (%2)").arg(dbcText(msg.name), idText(msg.id, msg.extended))});
            top->setToolTip(0, top->text(0));
            for (const DbcSignal& sig : msg.signalList) {
                auto* item = new QTreeWidgetItem(top, {dbcText(sig.name), dbcText(sig.unit)});
                item->setToolTip(0, item->text(0));
                item->setData(0, ROLE_MESSAGE, QVariant::fromValue(reinterpret_cast<quintptr>(&msg)));
                item->setData(0, ROLE_SIGNAL, QVariant::fromValue(reinterpret_cast<quintptr>(&sig)));
                bool plotted = false;
                // Matched by address, not by name, so equal names in different messages are not
                // confused.
                for (const PlotChannel& c : m_feed.channels())
                    plotted = plotted || c.signal == &sig;
                item->setCheckState(0, plotted ? Qt::Checked : Qt::Unchecked);
            }
        }
    }
    // A small database shows its signals at once; a large one opens message by message.
    if (m_signalTree->topLevelItemCount() <= 20)
        m_signalTree->expandAll();
    m_rebuilding = false;
    fitSignalPane();
}

// Widens the pane of signals to show the longest name whole, up to half the window.
void PlotWindow::fitSignalPane()
{
    if (!m_splitter)
        return;
    // Public in the base: the widest text a column holds, its tick box and indent included.
    const QAbstractItemView* view = m_signalTree;
    // The scroll bar's width is counted even while it is hidden, so names stay whole once it
    // appears.
    const int wanted = view->sizeHintForColumn(0) + view->sizeHintForColumn(1) +
                       m_signalTree->indentation() + 2 * m_signalTree->frameWidth() +
                       m_signalTree->verticalScrollBar()->sizeHint().width();
    QList<int> sizes = m_splitter->sizes();
    const int total = sizes.value(0) + sizes.value(1);
    // With 900 in total and 260 now, a wanted width of 400 is granted, while 600 is held to 450 so
    // that the plot keeps half.
    const int left = std::min(std::max(sizes.value(0), wanted), total / 2);
    // The sizes can add up to zero before the splitter has been laid out; then there is nothing to
    // share out.
    if (total > 0 && left != sizes.value(0))
        m_splitter->setSizes({left, total - left});
}

void PlotWindow::showEvent(QShowEvent* event)
{
    ToolWindow::showEvent(event);
    // Fitted again here because the call made during construction may have run before the splitter
    // had its real width.
    fitSignalPane();
}

void PlotWindow::onItemChanged(QTreeWidgetItem* item)
{
    if (m_rebuilding)
        return;
    const auto* sig = reinterpret_cast<const DbcSignal*>(item->data(0, ROLE_SIGNAL).value<quintptr>());
    const auto* msg = reinterpret_cast<const DbcMessage*>(item->data(0, ROLE_MESSAGE).value<quintptr>());
    // A row without the roles yields two null pointers, so changes to message rows end here.
    if (!sig || !msg)
        return;
    const auto& channels = m_feed.channels();
    // Looks for an existing channel first: unticking removes it, and ticking a signal already
    // plotted adds no second one.
    for (size_t i = 0; i < channels.size(); ++i) {
        if (channels[i].signal == sig) {
            if (item->checkState(0) == Qt::Unchecked) {
                m_feed.removeChannel(i);
                refreshChannelList();
                m_plot->update();
            }
            return;
        }
    }
    if (item->checkState(0) != Qt::Checked)
        return;
    PlotChannel channel;
    for (const auto& f : m_databases.files()) {
        // Finds the file that owns the message by testing whether its address lies within that
        // file's contiguous message array. The databases handler later compares this entry to
        // decide whether the channel stays.
        if (!f.database->messages.empty() && &f.database->messages.front() <= msg && msg <= &f.database->messages.back())
            channel.database = f.database;
    }
    channel.message = msg;
    channel.signal = sig;
    channel.id = msg->id;
    channel.extended = msg->extended;
    // A signal Speed in rpm of message Engine is labelled "Engine.Speed [rpm]"; without a unit the
    // brackets are left out.
    channel.label = msg->name + "." + sig->name + (sig->unit.empty() ? "" : " [" + sig->unit + "]");
    addChannel(std::move(channel));
}

bool PlotWindow::addSignal(const QString& message, const QString& signal)
{
    for (int i = 0; i < m_signalTree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* top = m_signalTree->topLevelItem(i);
        // The message address sits on the signal rows, so it is read from the first child. A
        // message without signals cannot match.
        const auto* msg = top->childCount() ? reinterpret_cast<const DbcMessage*>(top->child(0)->data(0, ROLE_MESSAGE).value<quintptr>())
                                            : nullptr;
        // Compares the bare name, because the row's own text also contains the identifier.
        if (!msg || dbcText(msg->name) != message)
            continue;
        for (int j = 0; j < top->childCount(); ++j) {
            if (top->child(j)->text(0) == signal) {
                // Ticking the row takes the same path as a click, through onItemChanged. If it is
                // already ticked nothing changes and the result is still true.
                top->child(j)->setCheckState(0, Qt::Checked);
                return true;
            }
        }
    }
    // Reached after every message of that name was tried, since several may share a name under
    // different identifiers.
    return false;
}

void PlotWindow::addRawByte(uint32_t id, bool extended, int byteIndex)
{
    PlotChannel channel;
    channel.id = id;
    channel.extended = extended;
    channel.byteIndex = byteIndex;
    // Identifier 0x100 and byte 2 give "100 byte 2". The signal is left unset, which marks the
    // channel as a raw byte for the other methods.
    channel.label = QString("%1 byte %2").arg(idText(id, extended)).arg(byteIndex).toStdString();
    addChannel(std::move(channel));
}

void PlotWindow::onAddRaw()
{
    bool ok = false;
    const QString text = m_rawId->text().trimmed();
    const uint32_t id = text.toUInt(&ok, 16);
    // 0x1FFFFFFF is the largest 29-bit identifier. Empty or non-hex text fails as well, and
    // selecting it lets the user type over it.
    if (!ok || id > 0x1FFFFFFF) {
        m_rawId->selectAll();
        return;
    }
    // More than three digits ask for an extended identifier even if the value is small: 100 is
    // standard, 00000100 is extended, and 800 is extended because it exceeds 11 bits.
    addRawByte(id, id > 0x7FF || text.size() > 3, m_rawByte->value());
}

void PlotWindow::onRemove()
{
    // The row serves directly as the channel index, because refreshChannelList adds the rows in
    // the feed's order. It is -1 when nothing is selected.
    const int row = m_channelList->currentRow();
    if (row < 0)
        return;
    const PlotChannel& channel = m_feed.channels()[static_cast<size_t>(row)];
    // Read before the removal, after which the reference no longer stands for this channel.
    const DbcSignal* sig = channel.signal;
    m_feed.removeChannel(static_cast<size_t>(row));
    // Clears the tick of the removed signal. Raw bytes have no row in the tree.
    if (sig)
        rebuildSignalTree();
    refreshChannelList();
    m_plot->update();
}

void PlotWindow::addChannel(PlotChannel channel)
{
    // Passing the frame store lets the channel cover the capture so far, not just frames still to
    // come.
    m_feed.addChannel(std::move(channel), m_frames.store());
    refreshChannelList();
    // The first channel is brought into view whole if the plot is not following. Later ones leave
    // the chosen range alone.
    if (m_feed.channels().size() == 1 && !m_plot->following())
        m_plot->fitAll();
    // Repaints in either case, and moves the range to the newest point while following.
    m_plot->setLatest(m_feed.latest());
}

void PlotWindow::refreshChannelList()
{
    // Keep the rows in the feed's order, since onRemove relies on it. Clearing also drops the
    // selection, so a further removal needs a new choice.
    m_channelList->clear();
    for (const PlotChannel& c : m_feed.channels())
        m_channelList->addItem(QString::fromStdString(c.label));
    // A reader hears what the empty plot shows.
    m_plot->setAccessibleDescription(m_feed.channels().empty() ? PlotWidget::emptyText() : QString());
}
