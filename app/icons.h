#pragma once

// The tool-bar pictures as XPM data (one character per pixel), for QPixmap(const char* const[]):
// what a button shows where the desktop's icon theme has no icon of its own.
extern const char* const fileopen[]; // 16 x 13, 5 colours
extern const char* const filesave[]; // 14 x 14, 3 colours
extern const char* const magick[];   // 22 x 22, 64 colours
