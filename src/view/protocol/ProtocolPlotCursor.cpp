/*
 * Keeps one factory for the whole program and makes cursors through it, so callers need not know
 * the implementing class.
 */
#include "view/protocol/ProtocolPlotCursor.h"

#include <utility>

namespace {

ProtocolPlotCursor::Factory& installedFactory()
{
    // Constructed on first use, so an installation made during static initialization finds it
    // ready.
    static ProtocolPlotCursor::Factory factory;
    return factory;
}

} // namespace

ProtocolPlotCursor::~ProtocolPlotCursor() = default;

ProtocolPlotCursor::Factory ProtocolPlotCursor::setFactory(Factory factory)
{
    return std::exchange(installedFactory(), std::move(factory));
}

std::unique_ptr<ProtocolPlotCursor> ProtocolPlotCursor::create(QwtPlot* plot, double x, int number)
{
    const Factory& factory = installedFactory();
    if (!factory) {
        return nullptr;
    }
    return factory(plot, x, number);
}
