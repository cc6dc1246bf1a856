/*
 * Creates the looks and hands each to the builder under the name it is registered by. New
 * instances on each call matter, since a menu look changes its own colour members while it draws,
 * and a shared one would carry colours from one editor into another.
 */
#include "gui/look/LookAndFeelRegistration.h"

#include "gui/look/MenuLookAndFeel.h"
#include "gui/look/RootLookAndFeel.h"
#include "guikit/CanvasGUIBuilder.h"

namespace velkor
{

PluginLookAndFeel::~PluginLookAndFeel() = default;

void registerLookAndFeels(fenwood::CanvasGUIBuilder& builder)
{
    builder.registerLookAndFeel("CustomLookAndFeel", std::make_unique<CustomLookAndFeel>());
    builder.registerLookAndFeel("PopupMenuLookAndFeel", std::make_unique<PopupMenuLookAndFeel>());
    builder.registerLookAndFeel("FileMenuLookAndFeel", std::make_unique<FileMenuLookAndFeel>());
    builder.registerLookAndFeel("SettingsMenuLookAndFeel", std::make_unique<SettingsMenuLookAndFeel>());
    builder.registerLookAndFeel("RootLookAndFeel", std::make_unique<RootLookAndFeel>());
}

void registerPluginLookAndFeel(fenwood::CanvasGUIBuilder& builder)
{
    builder.registerLookAndFeel("PluginLookAndFeel", std::make_unique<PluginLookAndFeel>());
}

} // namespace velkor
