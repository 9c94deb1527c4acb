// The look the editor's small windows share: the pop-up menu and the edit field.
#pragma once

#include "platform/draw/Canvas.h"
#include "platform/draw/Text.h"

namespace zur::x11::popup_style {

constexpr double kTextSize = 13;
constexpr double kPadding = 8;
inline const draw::Font kFont{"HelveticaNeue-Medium", kTextSize, false};
inline const draw::Color kBackground{0.13, 0.135, 0.15, 1};
inline const draw::Color kBorder{0, 0, 0, 1};
inline const draw::Color kText{0.93, 0.89, 0.81, 1};
inline const draw::Color kHighlight{0.79, 0.64, 0.36, 1};
inline const draw::Color kHighlightText{0.07, 0.07, 0.08, 1};
inline const draw::Color kDisabledText{0.5, 0.48, 0.45, 1};
inline const draw::Color kSeparator{0.3, 0.3, 0.32, 1};

}  // namespace zur::x11::popup_style
