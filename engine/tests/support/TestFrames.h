// Generated pictures for the encoder's tests and benchmark: a still slide, moving colour bars
// and scrolling text, each a pure function of its frame number.
#pragma once

#include "encode/GdiPlusFunctions.h"

namespace rendorix::test {

enum class Scene { Still, Bars, Text };

void drawScene(CBitMapEx& frame, Scene scene, int index);

} // namespace rendorix::test
