#pragma once

// The animation classes that the behaviour items use: timed value animations, sequences of them, easing
// curves and the updater that drives them at the display's refresh. JUCE 8 has classes of these names and
// this use in its animation module; a build against JUCE 8 points the alias below at namespace juce and
// leaves this folder out.

#include "gui/behaviour/animation/Animator.h"
#include "gui/behaviour/animation/AnimatorUpdater.h"
#include "gui/behaviour/animation/Easings.h"

namespace velkor
{
namespace animation = ::velkor;
} // namespace velkor
