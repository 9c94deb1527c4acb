#pragma once

namespace zur::ui::art {

// The lit vacuum tube behind the saturation box's window, with its gold frame (faceplate units).
void drawTubeWindow();

}  // namespace zur::ui::art
