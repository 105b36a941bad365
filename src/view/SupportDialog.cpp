/*
 * Fills a message box with a column of centred labels around the support address, closed by an OK
 * button; the constructor does all the work.
 */
#include "view/SupportDialog.h"

#include "ui/SupportContact.h"

#include <QLabel>
#include <QSpacerItem>
#include <QVBoxLayout>

SupportDialog::SupportDialog(QWidget* parent)
    : MessageDialog(QStringLiteral("Support"), true, parent)
{
    // Each row is a new label with the dialog as parent, so the dialog deletes it; rows appear in
    // the order of these calls.
    auto addCentred = [this](const QString& text) {
        auto* label = new QLabel(text, this);
        label->setAlignment(Qt::AlignCenter);
        mainLayout->addWidget(label);
    };
    addCentred(QStringLiteral("For support or bug reporting please contact the email address"));
    addCentred(SupportContact::address());
    mainLayout->addSpacerItem(new QSpacerItem(0, 10, QSizePolicy::Fixed, QSizePolicy::Fixed));
    addCentred(QStringLiteral("In bug report emails please briefly describe the bug, include"));
    addCentred(QStringLiteral("the information available in Device Info dialog and attach"));
    addOkButton();
    centerOnParent(this, parent);
}
