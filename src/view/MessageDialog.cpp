/*
 * Stacks a dialog from top to bottom in one vertical layout: the constructor adds the optional
 * logo, then addText and addOkButton append in the order they are called, so the button sits below
 * the texts only when it is added after them. A click on OK goes through the virtual onOkPressed,
 * which a subclass can override to act before the dialog is accepted.
 */
#include "view/MessageDialog.h"

#include "view/ImageResources.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPixmap>
#include <QSpacerItem>
#include <QVBoxLayout>

void centerOnParent(QWidget* widget, QWidget* parent)
{
    if (widget == nullptr || parent == nullptr) {
        return;
    }
    const QRect parentGeometry = parent->geometry();
    const QSize hint = widget->sizeHint();
    // Half of the spare width goes to the left: a parent 400 wide at x 100 and a hint 200 wide
    // give x 200.
    widget->setGeometry(parentGeometry.x() + (parentGeometry.width() - hint.width()) / 2,
        parentGeometry.y() + (parentGeometry.height() - hint.height()) / 2, hint.width(),
        hint.height());
}

MessageDialog::MessageDialog(const QString& title, bool withLogo, QWidget* parent)
    : QDialog(parent)
{
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setWindowTitle(title);

    mainLayout = new QVBoxLayout(this);
    mainLayout->setContentsMargins(6, 6, 6, 6);
    mainLayout->setSpacing(6);

    if (withLogo) {
        loadImageResources();
        auto* logoLabel = new QLabel(this);
        logoLabel->setPixmap(logoScaledToWidth(381));
        mainLayout->addWidget(logoLabel);
        mainLayout->addSpacerItem(new QSpacerItem(0, 30, QSizePolicy::Fixed, QSizePolicy::Fixed));
    }
}

void MessageDialog::addText(const QString& text)
{
    mainLayout->addWidget(new QLabel(text, this));
}

void MessageDialog::addOkButton()
{
    mainLayout->addSpacerItem(new QSpacerItem(0, 20, QSizePolicy::Fixed, QSizePolicy::Fixed));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    buttons->setCenterButtons(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &MessageDialog::onOkPressed);
    mainLayout->addWidget(buttons);
}

void MessageDialog::onOkPressed()
{
    accept();
}

void MessageDialog::onClose()
{
    close();
}
