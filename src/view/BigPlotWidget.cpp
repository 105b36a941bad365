/*
 * Builds the four pages of the central tab widget, each with an empty layout that a setter later
 * fills with a view. The constructor decides by the channel count whether the event-detection page
 * gets a tab, but its layout exists either way, so all setters can be called for any device.
 */
#include "view/BigPlotWidget.h"

#include <QVBoxLayout>

BigPlotWidget::BigPlotWidget(uint16_t currentChannelsNum, QWidget* parent)
    : QTabWidget(parent)
{
    QWidget* gapFreePage = makePage(gapFreeLayout_);
    QWidget* ivGraphPage = makePage(ivGraphLayout_);
    QWidget* eventDetectionPage = makePage(eventDetectionLayout_);
    QWidget* spectrumPage = makePage(spectrumLayout_);

    addTab(gapFreePage, "GapFree");
    addTab(ivGraphPage, "IV Graph");
    if (currentChannelsNum == 1) {
        addTab(eventDetectionPage, "Event Detection");
    } else {
        // Built, but in no tab: the tab widget never shows it. Parented here
        // so that it goes with the tab widget.
        eventDetectionPage->setParent(this);
        eventDetectionPage->hide();
    }
    addTab(spectrumPage, "Spectrum");
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

// The page starts without a parent; adding it as a tab, or setParent() in the constructor, gives
// it an owner. The layout belongs to the page and is handed out through the reference.
QWidget* BigPlotWidget::makePage(QVBoxLayout*& layout)
{
    auto* page = new QWidget;
    layout = new QVBoxLayout(page);
    return page;
}

void BigPlotWidget::setGapFreeWidget(QWidget* widget)
{
    gapFreeLayout_->addWidget(widget);
}

void BigPlotWidget::setIvGraphWidget(QWidget* widget)
{
    ivGraphLayout_->addWidget(widget);
}

void BigPlotWidget::setEventDetectionWidget(QWidget* widget)
{
    eventDetectionLayout_->addWidget(widget);
}

void BigPlotWidget::setSpectrumWidget(QWidget* widget)
{
    spectrumLayout_->addWidget(widget);
}

// The index counts the tabs present, so the same view can have a different index depending on the
// event-detection tab. An index that matches no tab, such as -1, changes them all.
void BigPlotWidget::setOtherTabsEnabled(bool enabled, int tabIndex)
{
    for (int i = 0; i < count(); ++i) {
        if (i != tabIndex) {
            setTabEnabled(i, enabled);
        }
    }
}
