#pragma once

#include "resources/BinaryData.h"

#include <string>
#include <string_view>

namespace resources_test
{
/** A named resource as a byte view, empty when the name is unknown. */
inline std::string_view resource(const char* name)
{
    int size = 0;
    const auto* data = BinaryData::getNamedResource(name, size);
    return data == nullptr ? std::string_view() : std::string_view(data, static_cast<std::size_t>(size));
}

/** The extension of a file name, or empty. */
inline std::string extensionOf(const std::string& fileName)
{
    const auto dot = fileName.rfind('.');
    return dot == std::string::npos ? std::string() : fileName.substr(dot + 1);
}
} // namespace resources_test
