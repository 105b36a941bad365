/*
 * Fills the about box with one centred label for each line of text, then adds the OK button and
 * centres the box on its parent.
 */
#include "view/AboutDialog.h"

#include "ui/ProgramInfo.h"
#include "ui/SupportContact.h"

#include <QLabel>
#include <QVBoxLayout>

AboutDialog::AboutDialog(QWidget* parent)
    : MessageDialog("About " + program_info::name(), true, parent)
{
    const QStringList lines = {
        "Version " + program_info::versionText(),
        QStringLiteral("Quelvarn electrophysiology instruments"),
        QStringLiteral("Multi-channel amplifiers and recording software"),
        SupportContact::address(),
    };
    for (const QString& line : lines) {
        // The dialog is the label's parent and deletes it.
        auto* label = new QLabel(line, this);
        label->setAlignment(Qt::AlignCenter);
        mainLayout->addWidget(label);
    }
    addOkButton();
    centerOnParent(this, parent);
}
