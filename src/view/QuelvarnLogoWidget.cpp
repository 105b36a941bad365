#include "view/QuelvarnLogoWidget.h"

#include "view/ImageResources.h"

#include <QGridLayout>
#include <QLabel>
#include <QResizeEvent>
#include <QSpacerItem>

QuelvarnLogoWidget::QuelvarnLogoWidget(QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(6);
    layout->addItem(new QSpacerItem(0, 0, QSizePolicy::MinimumExpanding, QSizePolicy::Fixed), 1, 0);
    layout->addItem(new QSpacerItem(0, 0, QSizePolicy::MinimumExpanding, QSizePolicy::Fixed), 1, 2);
    layout->addItem(new QSpacerItem(0, 0, QSizePolicy::Fixed, QSizePolicy::MinimumExpanding), 0, 1);
    layout->addItem(new QSpacerItem(0, 0, QSizePolicy::Fixed, QSizePolicy::MinimumExpanding), 2, 1);
    logoLabel = new QLabel(this);
    logoLabel->setObjectName("logoLabel");
    // The label asks for the size of its scaled logo but may shrink below
    // it, so that the window can be made smaller again after it grew.
    logoLabel->setMinimumSize(1, 1);
    layout->addWidget(logoLabel, 1, 1);
}

void QuelvarnLogoWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    logoLabel->setPixmap(logoScaledToWidth(width() - 12));
}
