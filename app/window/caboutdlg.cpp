/*
 * Builds a small dialog of fixed size: an icon beside three lines of text, above an OK button that
 * accepts it.
 */
#include "app/window/caboutdlg.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QVBoxLayout>

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle("About Zentaro");
    auto* icon = new QLabel(this);
    icon->setPixmap(QIcon(":/zentaro.png").pixmap(32, 32));
    auto* text = new QVBoxLayout;
    text->addWidget(new QLabel("Zentaro v1.0b8", this));
    text->addWidget(new QLabel("Written by the Zentaro developers", this));
    auto* web = new QLabel("https://zentaro.example.org", this);
    // A plain label cannot be selected by default; this lets the operator copy the address.
    web->setTextInteractionFlags(Qt::TextSelectableByMouse);
    text->addWidget(web);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    auto* row = new QHBoxLayout;
    row->addWidget(icon, 0, Qt::AlignTop);
    row->addLayout(text);
    auto* root = new QVBoxLayout(this);
    root->addLayout(row);
    root->addWidget(buttons);
    // Ties the dialog to its layout's size hint, so it cannot be resized.
    root->setSizeConstraint(QLayout::SetFixedSize);
}
