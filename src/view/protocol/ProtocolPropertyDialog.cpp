/*
 * Builds the shared property panel, a scrolling form above a minimal preview in a vertical
 * splitter, and remembers which protocol it stands for. The control grid and the button row are
 * created empty. Setting the shown protocol only stores it: neither the preview nor the panel's
 * visibility changes with it.
 */
#include "view/protocol/ProtocolPropertyDialog.h"

#include "view/protocol/ProtocolPreview.h"
#include "view/protocol/ProtocolWidget.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QSplitter>
#include <QVBoxLayout>

ProtocolPropertyDialog::ProtocolPropertyDialog(const ProtocolDeviceInfo* device,
    const RangedMeasurement_t& durationRange, const RangedMeasurement_t& stimulusRange,
    QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    auto* splitter = new QSplitter(Qt::Vertical);
    splitter->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(splitter);

    auto* formPart = new QWidget;
    formPart->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    auto* formLayout = new QVBoxLayout(formPart);
    formLayout->setSpacing(0);
    auto* scrollArea = new QScrollArea;
    scrollArea->setWidgetResizable(true);
    scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* group = new QGroupBox(QStringLiteral("Protocol properties panel"));
    group->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    controlsGrid = new QGridLayout(group);
    controlsGrid->setContentsMargins(1, 1, 1, 1);
    controlsGrid->setSpacing(2);
    // Spare width is shared 3:2:1, so about half of it goes to the first column.
    controlsGrid->setColumnStretch(0, 3);
    controlsGrid->setColumnStretch(1, 2);
    controlsGrid->setColumnStretch(2, 1);
    scrollArea->setWidget(group);
    formLayout->addWidget(scrollArea);
    buttonRow = new QHBoxLayout;
    buttonRow->setContentsMargins(1, 1, 1, 1);
    buttonRow->setSpacing(2);
    formLayout->addLayout(buttonRow);

    preview = new MinimalProtocolPreview(
        device, durationRange, stimulusRange, QStringLiteral("Preview"));
    preview->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);

    splitter->addWidget(formPart);
    splitter->addWidget(preview);
    // Stretch factors address widgets by index, so both parts must be in the splitter already.
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 2);
    // Hidden explicitly, so getShownName answers false until someone shows the panel.
    setVisible(false);
}

ProtocolPropertyDialog::~ProtocolPropertyDialog() = default;

bool ProtocolPropertyDialog::getShownName(QString& name) const
{
    // isHidden asks about the panel's own state, so a panel that is open inside a parent not on
    // screen still reports its name.
    if (!isHidden() && shownProtocol != nullptr) {
        name = shownProtocol->getName();
        return true;
    }
    // Cleared so that the caller cannot go on using an earlier name.
    name.clear();
    return false;
}

void ProtocolPropertyDialog::setShownProtocol(ProtocolWidget* protocol)
{
    shownProtocol = protocol;
}

ProtocolWidget* ProtocolPropertyDialog::getShownProtocol() const
{
    return shownProtocol;
}
