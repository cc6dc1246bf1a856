#pragma once

namespace fenwood
{
class CanvasGUIBuilder;
}

namespace velkor
{

/** Registers the program's own layout node types with the builder, in the layout editor's order. A name
    the builder already knows keeps its first factory. Message thread. */
void registerGuiItems(fenwood::CanvasGUIBuilder& builder);

/** The builder set-up the instrument hands to its processor: the program's node types, then its named
    look-and-feels, after which the processor's builder knows everything a shipped layout names. Message
    thread. */
void setUpBuilder(fenwood::CanvasGUIBuilder& builder);

} // namespace velkor
