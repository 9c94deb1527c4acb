/*
 * Tracks the canvas in use through one shared pointer. Scopes must end in reverse order of
 * creation, since each restores the pointer it found.
 */
#include "platform/draw/Canvas.h"
#include "platform/draw/NullCanvas.h"

namespace zur::draw {

namespace {

Canvas* current = nullptr;

}  // namespace

Canvas& CurrentCanvas::get() {
    static NullCanvas none;
    return current ? *current : none;
}

CurrentCanvas::Scope::Scope(Canvas& canvas) : previous_(current) {
    current = &canvas;
}

CurrentCanvas::Scope::~Scope() {
    current = previous_;
}

}  // namespace zur::draw
