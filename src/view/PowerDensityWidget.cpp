/*
 * Puts a ready-made plot and a narrow panel of controls side by side in a splitter and forwards
 * what the user does in the panel as signals. It keeps no running state: start and stop stay
 * enabled whatever was pressed before, so a receiver must cope with repeated presses.
 */
#include "view/PowerDensityWidget.h"

#include "view/ImageResources.h"

#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

namespace {

constexpr int SplitterHandleWidth = 20;
constexpr double MinimumWindowS = 0.5;
constexpr double MaximumWindowS = 10.0;

} // namespace

SpectrumWidget::SpectrumWidget(int /*currentChannelsNum*/, QWidget* plot, QWidget* parent)
    : QWidget(parent)
{
    loadImageResources();
    setObjectName("spectrum");
    setWindowTitle("Spectrum");

    auto* layout = new QVBoxLayout(this);
    auto* splitter = new QSplitter(Qt::Horizontal);
    splitter->setHandleWidth(SplitterHandleWidth);
    layout->addWidget(splitter);

    auto* sidePanel = new QWidget;
    auto* sideLayout = new QVBoxLayout(sidePanel);

    auto* start = new QPushButton(this);
    start->setObjectName("startButton");
    start->setIcon(QIcon(":/imgs/start protocol.png"));
    start->setToolTip("Start the spectrum analysis if it was previously stopped");
    auto* stop = new QPushButton(this);
    stop->setObjectName("stopButton");
    stop->setIcon(QIcon(":/imgs/stop protocol.png"));
    stop->setToolTip("Stop the spectrum analysis if it was previously strted");
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(start);
    buttons->addWidget(stop);
    sideLayout->addLayout(buttons);

    sideLayout->addWidget(new QLabel("Integration window [s]"));
    integrationWindow_ = new QDoubleSpinBox;
    integrationWindow_->setObjectName("integrationWindowSpinBox");
    integrationWindow_->setRange(MinimumWindowS, MaximumWindowS);
    // This first value is not announced; integrationWindowChanged comes only once an edit ends, so
    // a receiver has to begin with the same 0.5 s by itself.
    integrationWindow_->setValue(MinimumWindowS);
    sideLayout->addWidget(integrationWindow_);

    // Takes the remaining height.
    auto* filler = new QWidget;
    filler->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
    sideLayout->addWidget(filler);

    // The splitter becomes the parent of the plot and so deletes it with this widget.
    splitter->addWidget(plot);
    splitter->addWidget(sidePanel);
    // Extra width goes to the plot, while the side panel keeps its own.
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 0);

    connect(start, &QPushButton::clicked, this, &SpectrumWidget::startPressed);
    connect(stop, &QPushButton::clicked, this, &SpectrumWidget::stopPressed);
    // editingFinished is used instead of valueChanged so that half-typed numbers are not sent. It
    // can also come with an unchanged value.
    connect(integrationWindow_, &QDoubleSpinBox::editingFinished, this,
        [this]() { emit integrationWindowChanged(integrationWindow_->value()); });
}
