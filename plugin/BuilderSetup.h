#pragma once

namespace fenwood
{
class CanvasGUIBuilder;
}

namespace velkor
{

/** Teaches a new GUI builder the program's own node types and look-and-feels. The processor runs it on
    every builder after the kit's stock registrations; the instrument hands in the one that the GUI layers
    above the processor define, so the processor never includes them. Message thread. */
using BuilderSetup = void (*)(fenwood::CanvasGUIBuilder& builder);

} // namespace velkor
