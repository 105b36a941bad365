/*
 * Keeps a single factory for the whole program in a function-local static; setFactory swaps it and
 * create calls it, answering null while it is empty.
 */
#include "view/protocol/PreviewCursorsManager.h"

#include <utility>

namespace {

PreviewCursorsManager::Factory& installedFactory()
{
    // Built on first use, so static initialisers elsewhere may install a factory early.
    static PreviewCursorsManager::Factory factory;
    return factory;
}

} // namespace

PreviewCursorsManager::Factory PreviewCursorsManager::setFactory(Factory factory)
{
    return std::exchange(installedFactory(), std::move(factory));
}

std::unique_ptr<PreviewCursorsManager> PreviewCursorsManager::create(
    ProtocolPlot* plot, int endlessLoopTriggerRepetitions)
{
    const Factory& factory = installedFactory();
    if (!factory) {
        return nullptr;
    }
    return factory(plot, endlessLoopTriggerRepetitions);
}
