/*
 * Lets the operator name one side of a comparison, either a capture file or a stretch of the frame
 * list in seconds. The source list decides which of two rows of fields is visible, and isFile()
 * reads that same choice for the caller. The box only collects input: it opens no file, and
 * whoever listens to browse() shows the dialog and passes the path back through chooseFile(). The
 * fields of the hidden row keep their values, so switching back and forth loses nothing.
 */
#include "app/analysis/capturesourcebox.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr double LONGEST_SECONDS = 1e7;  // past any list: "to the end"

}  // namespace

CaptureSourceBox::CaptureSourceBox(const QString& side, QWidget* parent)
    : QGroupBox(QString("Capture %1").arg(side), parent)
    , m_source(new QComboBox(this))
    , m_fileRow(new QWidget(this))
    , m_path(new QLineEdit(m_fileRow))
    , m_stretchRow(new QWidget(this))
    , m_from(new QDoubleSpinBox(m_stretchRow))
    , m_to(new QDoubleSpinBox(m_stretchRow))
{
    setObjectName("capture" + side);
    m_source->setObjectName("source" + side);
    m_source->setAccessibleName(QString("Capture %1 from").arg(side));
    // The order matters: isFile() and the two choose methods go by index, 0 for the file and 1 for
    // the list.
    m_source->addItems({"a capture file", "the frame list"});

    m_path->setObjectName("path" + side);
    m_path->setAccessibleName(QString("Capture %1 file").arg(side));
    m_path->setPlaceholderText("Capture file");
    auto* browse = new QPushButton("Browse...", m_fileRow);
    browse->setObjectName("browse" + side);
    browse->setAccessibleName(QString("Choose the capture %1 file").arg(side));
    browse->setAutoDefault(false);
    auto* fileLayout = new QHBoxLayout(m_fileRow);
    fileLayout->setContentsMargins(0, 0, 0, 0);
    fileLayout->addWidget(m_path, 1);
    fileLayout->addWidget(browse);

    for (QDoubleSpinBox* box : {m_from, m_to}) {
        // Both ends share one range, and nothing here keeps "from" below "to"; the caller has to
        // check that.
        box->setRange(0, LONGEST_SECONDS);
        box->setDecimals(3);
        box->setSuffix(" s");
    }
    // Set after the range, since a spin box clamps to its current limits and the default maximum
    // is far lower. A fresh box thus covers the whole list.
    m_to->setValue(LONGEST_SECONDS);
    m_from->setObjectName("from" + side);
    m_from->setAccessibleName(QString("Capture %1 from, seconds after the list's first frame").arg(side));
    m_to->setObjectName("to" + side);
    m_to->setAccessibleName(QString("Capture %1 to, seconds after the list's first frame").arg(side));
    auto* stretchLayout = new QHBoxLayout(m_stretchRow);
    stretchLayout->setContentsMargins(0, 0, 0, 0);
    stretchLayout->addWidget(new QLabel("from", m_stretchRow));
    stretchLayout->addWidget(m_from);
    stretchLayout->addWidget(new QLabel("to", m_stretchRow));
    stretchLayout->addWidget(m_to);
    stretchLayout->addStretch();

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_source);
    layout->addWidget(m_fileRow);
    layout->addWidget(m_stretchRow);
    connect(m_source, &QComboBox::currentIndexChanged, this, &CaptureSourceBox::showSource);
    // The click is passed on as this box's own signal.
    connect(browse, &QPushButton::clicked, this, &CaptureSourceBox::browse);
    // The first item was selected before the connection was made, so the rows need this one direct
    // call to match it.
    showSource();
}

bool CaptureSourceBox::isFile() const
{
    return m_source->currentIndex() == 0;
}

QString CaptureSourceBox::path() const
{
    // A path of nothing but spaces comes out empty, and so counts as no file chosen.
    return m_path->text().trimmed();
}

double CaptureSourceBox::fromSeconds() const
{
    return m_from->value();
}

double CaptureSourceBox::toSeconds() const
{
    return m_to->value();
}

void CaptureSourceBox::chooseFile(const QString& path)
{
    // Switches the source first, so that a path set from outside is also the one shown and used.
    m_source->setCurrentIndex(0);
    m_path->setText(path);
}

void CaptureSourceBox::chooseStretch(double fromSeconds, double toSeconds)
{
    m_source->setCurrentIndex(1);
    // The spin boxes clamp to their range and round to three decimals: 1.23456 becomes 1.235, and
    // a negative start becomes 0.
    m_from->setValue(fromSeconds);
    m_to->setValue(toSeconds);
}

void CaptureSourceBox::showSource()
{
    // Both rows follow the same test with opposite signs, so exactly one of them is offered at a
    // time.
    m_fileRow->setVisible(isFile());
    m_stretchRow->setVisible(!isFile());
}
