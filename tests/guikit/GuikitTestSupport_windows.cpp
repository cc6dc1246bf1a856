#include "GuikitTestSupport.h"

namespace guikit_test
{
void tolerateXErrors()
{
    // Windows has no X server whose errors could end the process.
}
} // namespace guikit_test
