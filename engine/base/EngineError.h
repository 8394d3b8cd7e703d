// The engine's text exception: impossible states (a list index out of range, set-up in the
// wrong order, an unknown button action). Thread entry points and exports catch it.
#pragma once

#include <stdexcept>
#include <string>

namespace rendorix {

class TextException : public std::runtime_error {
public:
    explicit TextException(const std::string& text) : std::runtime_error(text) {}
};

} // namespace rendorix
