/*
 * Keeps one process-wide factory and builds editors through it: create() passes its arguments on
 * unchanged and answers null while no callable factory is installed.
 */
#include "view/protocol/StoredProtocolEditor.h"

#include <utility>

namespace {

StoredProtocolEditor::Factory& installedFactory()
{
    // Built on first use, so even a setFactory() call during static initialisation finds a
    // constructed slot.
    static StoredProtocolEditor::Factory factory;
    return factory;
}

} // namespace

StoredProtocolEditor::Factory StoredProtocolEditor::setFactory(Factory factory)
{
    return std::exchange(installedFactory(), std::move(factory));
}

std::unique_ptr<StoredProtocolEditor> StoredProtocolEditor::create(int episodic,
    int clampingModality, const ProtocolDeviceInfo* device, RangedMeasurement_t* stimulusRange,
    ProtocolWidget* protocolWidget, const QString& name)
{
    const Factory& factory = installedFactory();
    if (!factory) {
        return nullptr;
    }
    return factory(episodic, clampingModality, device, stimulusRange, protocolWidget, name);
}
