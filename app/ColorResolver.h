#pragma once
// A background colour that depends on whether the pointer is over a row.

#include "app/Appearance.h"

#include <functional>
#include <memory>

class ColorResolver {
public:
    using Resolve = std::function<SemanticColor(bool isHovered)>;
    explicit ColorResolver(Resolve resolve) : resolve_(std::move(resolve)) {}
    SemanticColor resolve(bool isHovered) const { return resolve_(isHovered); }

private:
    Resolve resolve_;
};

using ColorResolverRef = std::shared_ptr<const ColorResolver>;

inline ColorResolverRef makeColorResolver(ColorResolver::Resolve resolve)
{
    return std::make_shared<const ColorResolver>(std::move(resolve));
}

// The footer rows: the secondary colour at 0.2 under the pointer, else clear.
inline SemanticColor rowHoverBackground(bool isHovered)
{
    return isHovered ? SemanticColor::secondary(0.2) : SemanticColor::clear();
}
