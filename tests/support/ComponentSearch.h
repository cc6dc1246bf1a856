#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace test_support
{
/** The first component of the type among the parent's children and their children, depth first; null when
    there is none. */
template <typename Type>
Type* findInside(juce::Component& parent)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* typed = dynamic_cast<Type*>(child))
            return typed;
        if (auto* deeper = findInside<Type>(*child))
            return deeper;
    }
    return nullptr;
}
} // namespace test_support
