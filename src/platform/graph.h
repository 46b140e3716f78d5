// The graphics calls of the program: the 640x480 16-colour screen of the machine.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace heshbon {

inline constexpr int SolidFill = 1;
inline constexpr int EmptyFill = 0;
inline constexpr int SolidLn = 0;
inline constexpr int NormWidth = 1;
inline constexpr int ThickWidth = 3;
inline constexpr int DefaultFont = 0;
inline constexpr int HorizDir = 0;
inline constexpr int CopyPut = 0;
inline constexpr int Detect = 0;

// Opens the 640x480 16-colour screen whatever driver is asked for; the path is unused.
void InitGraph(int& driver, int& mode, std::string_view path);
// Back to the text mode that was active before.
void CloseGraph();
void ClearDevice();
void SetColor(int color);
void SetFillStyle(int pattern, int color);
void SetLineStyle(int style, unsigned pattern, int thickness);
void SetTextStyle(int font, int direction, int size);
void OutTextXY(int x, int y, std::string_view text);
void Bar(int x1, int y1, int x2, int y2);
void Rectangle(int x1, int y1, int x2, int y2);
void Line(int x1, int y1, int x2, int y2);
// Bytes an image of the rectangle takes; 0 above 65535.
std::uint16_t ImageSize(int x1, int y1, int x2, int y2);
void GetImage(int x1, int y1, int x2, int y2, std::span<std::uint8_t> buf);
void PutImage(int x, int y, std::span<const std::uint8_t> buf, int op);
int GetMaxX();
int GetMaxY();
int GetMaxColor();

}  // namespace heshbon
