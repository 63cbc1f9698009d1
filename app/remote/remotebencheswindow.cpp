/*
 * Lets the user name an MQTT broker, see the benches it knows and open some of them as frame
 * sources. The feed owns the connection, the directory and the opened benches; the window checks
 * the input, passes requests on and redraws from the feed's state. Benches can be opened once
 * there is a broker, which connectBroker sets up from the fields. refreshStates is where buttons,
 * fields, status line and opened table are brought up to date, on the feed's signals, after the
 * user's actions and by a timer that starts when the window is shown and stops when it closes.
 * m_problem carries the window's own last refusal from the action that failed to the status line.
 */
#include "app/remote/remotebencheswindow.h"

#include "app/framelist/framelistview.h"
#include "app/remote/remotebenchfeed.h"
#include "app/tools/toolrow.h"
#include "app/tools/valuelabel.h"
#include "fleet/benchtopics.h"
#include "monitor/framemonitor.h"
#include "monitor/rowtext.h"
#include "settings/settingsstore.h"

#include <QCloseEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>

namespace {

// Names under which the fields are stored; renaming one loses what users have saved under it.
// There is deliberately none for the password.
constexpr const char* KEY_URL = "RemoteBenches/url";
constexpr const char* KEY_PREFIX = "RemoteBenches/prefix";
constexpr const char* KEY_USER = "RemoteBenches/user";
constexpr const char* KEY_CA_FILE = "RemoteBenches/caFile";
constexpr const char* KEY_CERT_FILE = "RemoteBenches/certFile";
constexpr const char* KEY_KEY_FILE = "RemoteBenches/keyFile";
// Rereads the counters four times a second while the timer runs.
constexpr int REFRESH_MS = 250;

// The order is that of the headers given to makeTable and of the cells refreshDirectory gives to
// setRow; a new column has to go into all three at the same place.
enum DirectoryColumn { DIR_NAME, DIR_STATE, DIR_ADAPTER, DIR_BIT_RATE, DIR_LISTEN_ONLY, DIR_VERSION, DIR_COLUMNS };
// Bound to the headers and to the cells in refreshStates in the same way. OPEN_FRAMES to
// OPEN_MISSING, columns 2 to 5, must also stay together, as they are aligned as one range of
// numbers.
enum OpenedColumn {
    OPEN_NAME, OPEN_CONNECTION, OPEN_FRAMES, OPEN_SKIPPED, OPEN_DUPLICATES, OPEN_MISSING, OPEN_PROBLEM, OPEN_COLUMNS
};

QTableWidget* makeTable(const QStringList& headers, const QString& name, QWidget* parent)
{
    auto* table = new QTableWidget(0, static_cast<int>(headers.size()), parent);
    table->setAccessibleName(name);
    table->setHorizontalHeaderLabels(headers);
    table->verticalHeader()->hide();
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Whole rows are selected, which selectedNames relies on: it looks at the first column only.
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    table->horizontalHeader()->setStretchLastSection(true);
    return table;
}

// Sets the row's texts, making the items it lacks; numbers align right.
void setRow(QTableWidget* table, int row, const QStringList& cells, int firstNumber = -1, int lastNumber = -1)
{
    // With the default range of -1 to -1 no column counts as a number, since column <= -1 never
    // holds.
    for (int column = 0; column < static_cast<int>(cells.size()); ++column) {
        QTableWidgetItem* item = table->item(row, column);
        if (!item) {
            item = new QTableWidgetItem;
            // Alignment is set once, when the item is made; later refreshes touch only the text.
            if (column >= firstNumber && column <= lastNumber)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            table->setItem(row, column, item);
        }
        // Most refreshes change little. Setting a text even when it is the same would make the
        // view repaint and measure its columns again on every tick.
        if (item->text() != cells[column])
            item->setText(cells[column]);
    }
}

QLineEdit* makeField(const QString& name, const QString& tip, QWidget* parent)
{
    auto* field = new QLineEdit(parent);
    field->setAccessibleName(name);
    field->setToolTip(tip);
    return field;
}

}  // namespace

RemoteBenchesWindow::RemoteBenchesWindow(const ToolContext& context, QWidget* parent)
    : ToolWindow("RemoteBenches", parent), m_context(context),
      m_feed(new RemoteBenchFeed(context.capture, context.monitor, this))
{
    setWindowTitle("Remote Benches - Zentaro");
    setObjectName("remoteBenchesWindow");

    m_url = makeField("Broker URL", "mqtt://[USER@]HOST[:PORT] (1883) or mqtts://[USER@]HOST[:PORT] (TLS, 8883)", this);
    m_url->setObjectName("remoteBroker");
    m_prefix = makeField("Topic prefix", "The benches' topics are PREFIX/BENCH/status and PREFIX/BENCH/frames", this);
    m_prefix->setObjectName("remotePrefix");
    m_user = makeField("User", "Empty: the user of the URL, or none", this);
    m_user->setObjectName("remoteUser");
    // The tip names the environment variable connectBroker falls back to, from the same constant,
    // so the two cannot drift apart.
    m_password = makeField("Password",
                           QString("Kept in memory only, never saved; empty: the environment variable %1")
                               .arg(PASSWORD_VARIABLE),
                           this);
    m_password->setObjectName("remotePassword");
    m_password->setEchoMode(QLineEdit::Password);
    m_caFile = makeField("Certificate authority file",
                         "With mqtts://, the authority the broker's certificate must come from; empty: the system's",
                         this);
    m_caFile->setObjectName("remoteCaFile");
    m_certFile = makeField("Client certificate file", "With mqtts://, our own certificate, when the broker asks for one",
                           this);
    m_certFile->setObjectName("remoteCertFile");
    m_keyFile = makeField("Client key file", "The key of the client certificate", this);
    m_keyFile->setObjectName("remoteKeyFile");
    m_connect = new QPushButton("&Connect", this);
    m_connect->setObjectName("remoteConnect");
    // In a dialog an auto-default button can be pressed by Enter in any field. Here Enter connects
    // from the URL field only, through its own connection below.
    m_connect->setAutoDefault(false);
    auto* form = new QFormLayout;
    form->addRow("&Broker:", m_url);
    form->addRow("P&refix:", m_prefix);
    form->addRow("&User:", m_user);
    form->addRow("Pass&word:", m_password);
    form->addRow("C&A file:", m_caFile);
    form->addRow("Client c&ertificate:", m_certFile);
    form->addRow("Client &key:", m_keyFile);
    auto* connectRow = new QHBoxLayout;
    m_status = new ValueLabel("Broker status", this);
    m_status->setObjectName("remoteStatus");
    m_status->setWordWrap(true);
    // Errors and URLs can contain '<' or '&'; as plain text they show literally instead of being
    // taken for markup.
    m_status->setTextFormat(Qt::PlainText);
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    connectRow->addWidget(m_status, 1);
    connectRow->addWidget(m_connect);

    m_directory = makeTable({"Bench", "State", "Adapter", "Bit rate", "Listen-only", "Version"},
                            "Benches on the broker", this);
    m_directory->setObjectName("remoteDirectory");
    m_open = new QPushButton("&Open", this);
    m_open->setObjectName("remoteOpen");
    m_open->setAccessibleName("Open the selected benches");
    m_open->setAutoDefault(false);
    m_opened = makeTable({"Bench", "Connection", "Frames", "Skipped", "Duplicates", "Missing batches", "Problem"},
                         "Opened benches", this);
    m_opened->setObjectName("remoteOpened");
    m_close = new QPushButton("C&lose", this);
    m_close->setObjectName("remoteClose");
    m_close->setAccessibleName("Close the selected benches");
    m_close->setAutoDefault(false);

    auto* root = new QVBoxLayout(this);
    root->addLayout(form);
    root->addLayout(connectRow);
    root->addWidget(new QLabel("Benches the broker knows:", this));
    root->addWidget(m_directory, 2);
    auto* openRow = new QHBoxLayout;
    openRow->addStretch(1);
    openRow->addWidget(m_open);
    root->addLayout(openRow);
    root->addWidget(new QLabel("Opened as frame sources:", this));
    root->addWidget(m_opened, 1);
    auto* closeRow = new QHBoxLayout;
    closeRow->addStretch(1);
    closeRow->addWidget(m_close);
    root->addLayout(closeRow);

    // Fills the fields from the last accepted connection. The password field stays empty, as
    // nothing is stored for it.
    const auto settings = openSettingsStore();
    m_url->setText(settings->value(KEY_URL, "mqtt://127.0.0.1").toString());
    m_prefix->setText(settings->value(KEY_PREFIX, DEFAULT_TOPIC_PREFIX).toString());
    m_user->setText(settings->value(KEY_USER).toString());
    m_caFile->setText(settings->value(KEY_CA_FILE).toString());
    m_certFile->setText(settings->value(KEY_CERT_FILE).toString());
    m_keyFile->setText(settings->value(KEY_KEY_FILE).toString());
    restorePlacement({720, 480});

    m_refresh = new QTimer(this);
    // Only set up here; showEvent starts it, so a window that has not been shown does not poll.
    m_refresh->setInterval(REFRESH_MS);
    connect(m_refresh, &QTimer::timeout, this, &RemoteBenchesWindow::refreshStates);
    connect(m_connect, &QPushButton::clicked, this, &RemoteBenchesWindow::onConnect);
    connect(m_url, &QLineEdit::returnPressed, this, &RemoteBenchesWindow::onConnect);
    // The result of openBenches can be ignored, because a failure already stands in the status
    // line.
    connect(m_open, &QPushButton::clicked, this, [this] { openBenches(selectedNames(m_directory)); });
    connect(m_directory, &QTableWidget::cellDoubleClicked, this, [this] { openBenches(selectedNames(m_directory)); });
    // selectedNames returns a list of its own, so the loop is not disturbed when closing a bench
    // refreshes the table the names came from.
    connect(m_close, &QPushButton::clicked, this, [this] {
        for (const QString& name : selectedNames(m_opened))
            m_feed->close(name.toStdString());
    });
    connect(m_feed, &RemoteBenchFeed::directoryChanged, this, &RemoteBenchesWindow::refreshDirectory);
    connect(m_feed, &RemoteBenchFeed::statesChanged, this, &RemoteBenchesWindow::refreshStates);
    connect(m_feed, &RemoteBenchFeed::framesAdded, this, [this](bool listed) {
        if (listed)
            m_context.frameList.scrollToNewRows();
    });
    // The signals tell of changes only, so the first contents are fetched here.
    refreshDirectory();
    refreshStates();
}

// One button for both directions, following the feed's hasBroker. That also holds while a
// connection is still being made, so the same button gives up an attempt that is under way.
void RemoteBenchesWindow::onConnect()
{
    if (m_feed->hasBroker()) {
        m_feed->disconnectBroker();
        m_problem.clear();
        refreshStates();
        return;
    }
    connectBroker();
}

// An empty m_problem is the sign of success throughout: each check that fails puts its reason
// there, and the later steps run only while it is empty.
bool RemoteBenchesWindow::connectBroker()
{
    m_problem.clear();
    std::string error;
    auto broker = parseBrokerUrl(m_url->text().trimmed().toStdString(), error);
    const QString prefix = m_prefix->text().trimmed();
    if (!broker) {
        m_problem = QString::fromStdString(error);
    } else if (!validTopicPart(prefix.toStdString(), true)) {
        m_problem = QString("\"%1\" is no topic prefix (no '+', '#' or outer '/').").arg(prefix);
    } else {
        if (!m_user->text().trimmed().isEmpty())
            broker->user = m_user->text().trimmed().toStdString();
        // Not trimmed like the other fields, since spaces can be part of a password.
        broker->password = m_password->text().toStdString();
        // The environment counts only when the field is empty, so a typed password wins.
        if (const char* fromEnvironment = std::getenv(PASSWORD_VARIABLE); broker->password.empty() && fromEnvironment)
            broker->password = fromEnvironment;
        broker->caFile = m_caFile->text().trimmed().toStdString();
        broker->certFile = m_certFile->text().trimmed().toStdString();
        broker->keyFile = m_keyFile->text().trimmed().toStdString();
        // Checked after the fallbacks, so it is the resulting user and password that count: a
        // password from the environment without any user is refused too. Of several mistakes only
        // the first is told.
        if (!broker->password.empty() && broker->user.empty())
            m_problem = "A password needs a user.";
        else if (!broker->tls && !(broker->caFile.empty() && broker->certFile.empty() && broker->keyFile.empty()))
            m_problem = "Certificate files need an mqtts:// broker.";
        else if (broker->certFile.empty() != broker->keyFile.empty())
            m_problem = "A client certificate needs its key, and a key its certificate.";
    }
    // The feed is asked only when the checks have passed; dereferencing broker relies on
    // parseBrokerUrl giving a reason whenever it returns nothing. The feed can put its own reason
    // into m_problem, and the general sentence stands in when it fails without one.
    if (m_problem.isEmpty() && !m_feed->connectBroker(*broker, prefix.toStdString(), m_problem) &&
        m_problem.isEmpty())
        m_problem = "The broker cannot be used.";
    // Runs after success and refusal alike, and has to stay below the feed's connectBroker, which
    // still needs the password.
    if (broker)
        std::fill(broker->password.begin(), broker->password.end(), '\0');
    // Saved only once the feed has taken the settings, so a mistyped URL does not replace the last
    // usable one.
    if (m_problem.isEmpty()) {
        const auto settings = openSettingsStore();
        settings->setValue(KEY_URL, m_url->text().trimmed());
        settings->setValue(KEY_PREFIX, prefix);
        settings->setValue(KEY_USER, m_user->text().trimmed());
        settings->setValue(KEY_CA_FILE, m_caFile->text().trimmed());
        settings->setValue(KEY_CERT_FILE, m_certFile->text().trimmed());
        settings->setValue(KEY_KEY_FILE, m_keyFile->text().trimmed());
    }
    // Shows m_problem or the new connection, and locks the fields if there is a broker now.
    refreshStates();
    return m_problem.isEmpty();
}

// Opens in the given order and stops at the first failure; the benches before it stay open. An
// empty list clears the old problem and counts as success.
bool RemoteBenchesWindow::openBenches(const QStringList& names)
{
    m_problem.clear();
    for (const QString& name : names) {
        QString error;
        if (!m_feed->open(name.toStdString(), error)) {
            m_problem = QString("%1 not opened: %2").arg(name, error);
            break;
        }
        // The bench column only grows: with a current width of 60, 85 for the name and 40 for
        // "Local" it becomes 85, and a shorter name later leaves it there. "Local" is measured as
        // well so that it fits beside the bench names.
        FrameListView& list = m_context.frameList;
        list.setColumnWidth(COL_BENCH, std::max(list.columnWidth(COL_BENCH),
                                                std::max(list.columnWidthFor(name), list.columnWidthFor("Local"))));
    }
    refreshStates();
    return m_problem.isEmpty();
}

QString RemoteBenchesWindow::statusText() const
{
    return m_status->text();
}

// Gives the names from top to bottom, not in the order of selecting. Both tables must keep the
// bench's name in column 0.
QStringList RemoteBenchesWindow::selectedNames(const QTableWidget* table) const
{
    QStringList names;
    for (int row = 0; row < table->rowCount(); ++row) {
        const QTableWidgetItem* item = table->item(row, 0);
        // A cell that has not been given an item yet is null and is passed over.
        if (item && item->isSelected())
            names << item->text();
    }
    return names;
}

void RemoteBenchesWindow::refreshDirectory()
{
    const auto& benches = m_feed->directory();
    // Rows beyond the new count go away with their items; the others are kept and overwritten by
    // setRow, which makes items for the rows just added.
    m_directory->setRowCount(static_cast<int>(benches.size()));
    int row = 0;
    for (const auto& [name, status] : benches) {
        // A bench that has told no bit rate gets a blank cell rather than a unit without a number.
        setRow(m_directory, row++,
               {QString::fromStdString(name), status.online ? "online" : "offline",
                QString::fromStdString(status.adapter),
                status.bitRate.empty() ? QString() : QString::fromStdString(status.bitRate) + " kbit/s",
                status.listenOnly ? "yes" : "no", QString::fromStdString(status.version)});
    }
    // The status line tells how many benches are known, so it has to follow the directory.
    refreshStates();
}

// Redraws from the feed alone and can be called at any time, as often as needed; it keeps no state
// of its own between calls.
void RemoteBenchesWindow::refreshStates()
{
    const bool broker = m_feed->hasBroker();
    m_connect->setText(broker ? "Dis&connect" : "&Connect");
    m_connect->setAccessibleName(broker ? "Disconnect from the broker" : "Connect to the broker");
    // Locked while there is a broker, so edits cannot make the fields differ from the connection
    // in use.
    for (QLineEdit* field : {m_url, m_prefix, m_user, m_password, m_caFile, m_certFile, m_keyFile})
        field->setEnabled(!broker);
    QString status;
    // The order decides what is told: a standing connection hides any error the feed still holds,
    // and "Connecting..." is left for a broker with neither. One bench gives "1 bench known", none
    // or several "0 benches" or "3 benches".
    if (!broker)
        status = "Not connected.";
    else if (m_feed->brokerConnected())
        status = QString("Connected: %1 bench%2 known.")
                     .arg(m_feed->directory().size())
                     .arg(m_feed->directory().size() == 1 ? "" : "es");
    else if (!m_feed->brokerError().isEmpty())
        status = "Broker: " + m_feed->brokerError() + ".";
    else
        status = "Connecting...";
    // Added to the state rather than replacing it, as in "Not connected. A password needs a user."
    if (!m_problem.isEmpty())
        status += " " + m_problem;
    // The text can be selected with the mouse, and setting it again would drop that selection on
    // every tick.
    if (m_status->text() != status)
        m_status->setText(status);
    // Needs a broker, though not yet a connection that stands.
    m_open->setEnabled(broker);

    const auto& benches = m_feed->benches();
    m_opened->setRowCount(static_cast<int>(benches.size()));
    for (int row = 0; row < static_cast<int>(benches.size()); ++row) {
        // Neither pointer is tested: the feed has to hand out benches that exist and have their
        // subscriber.
        const RemoteBenchFeed::Bench& bench = *benches[static_cast<size_t>(row)];
        const BenchSubscriber& subscriber = *bench.subscriber;
        // A refusal wins over the other two states. The bench's own state is added only with a
        // connection and once a status has come, as in "connected, bench offline": the broker can
        // be reached while the bench cannot.
        QString connection = bench.fatal ? "refused" : bench.connected ? "connected" : "connecting";
        if (bench.connected && subscriber.status())
            connection += subscriber.status()->online ? ", bench online" : ", bench offline";
        // Skipped adds up two losses of the subscriber: 3 skipped and 2 dropped messages show as
        // 5. The name and the problem stay left-aligned, outside the range of numbers.
        setRow(m_opened, row,
               {QString::fromStdString(bench.name), connection, QString::number(subscriber.frames()),
                QString::number(subscriber.skippedTotal() + subscriber.droppedMessages()),
                QString::number(subscriber.sequence().duplicates()), QString::number(subscriber.sequence().missing()),
                bench.error},
               OPEN_FRAMES, OPEN_MISSING);
    }
    m_close->setEnabled(!benches.empty());
}

void RemoteBenchesWindow::showEvent(QShowEvent* event)
{
    // The timer's first tick comes only after 250 ms, so without this the window would open with
    // the numbers from when it was last refreshed.
    refreshStates();
    m_refresh->start();
    ToolWindow::showEvent(event);
}

void RemoteBenchesWindow::closeEvent(QCloseEvent* event)
{
    // The benches stay open with the window closed: their frames keep coming.
    m_refresh->stop();
    ToolWindow::closeEvent(event);
}

// Adds the button and its shortcut; the window itself is made by the function passed along.
void installRemoteBenches(const ToolContext& context, ToolRow& row)
{
    // The function captures the context by value because it can run after this call has returned,
    // when the reference given here may no longer be valid. The accessible name leaves out the
    // dots of the button's text.
    row.addWindow(ToolGroup::Sharing, "Remote Benches...", "remoteBenchesButton",
                  QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_M),
                  [context] { return new RemoteBenchesWindow(context, &context.owner); })
        ->setAccessibleName("Remote Benches");
}
