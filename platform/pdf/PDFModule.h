// The entries of the PDF module kxpdf.so, in plain C so that the module
// needs nothing of the program that loads it. Both answer 1 on success and
// 0 with the reason in `error` (cut to errorSize bytes, ended by a zero).
#pragma once
#include <cstddef>
#include <cstdint>

extern "C" {

// The first page's size in big points.
using KxPDFPageSizeEntry = int (*)(const char* path, double* width, double* height, char* error,
                                   size_t errorSize);

// Asks the caller for the pixels of a width x height image: the first row,
// and the distance between rows in pixels. Null when there is no room.
using KxPDFPixels = uint32_t* (*)(void* context, int width, int height, size_t* stride);

// Renders the first page at xres by yres pixels per inch on white paper,
// every pixel 0xFFRRGGBB; `maxSide` limits both sides.
using KxPDFRenderEntry = int (*)(const char* path, double xres, double yres, int maxSide,
                                 KxPDFPixels pixels, void* context, char* error, size_t errorSize);
}

constexpr const char* kPDFModule = "kxpdf.so";
constexpr const char* kPDFPageSizeSymbol = "KxPDFPageSize";
constexpr const char* kPDFRenderSymbol = "KxPDFRender";
