// Operation codes of the record-manager requests the utilities make.
#pragma once

#include <cstdint>

constexpr int16_t kOpOpen = 0;
constexpr int16_t kOpClose = 1;
constexpr int16_t kOpInsert = 2;
constexpr int16_t kOpUpdate = 3;
constexpr int16_t kOpGetEqual = 5;
constexpr int16_t kOpGetNext = 6;
constexpr int16_t kOpGetFirst = 12;
constexpr int16_t kOpCreate = 14;
constexpr int16_t kOpStepNext = 24;

// Open modes, carried as the key number of an Open.
constexpr int16_t kOpenNormal = 0;
constexpr int16_t kOpenAccelerated = -1;
constexpr int16_t kOpenReadOnly = -2;

// Statuses the utilities test.
constexpr int16_t kStatusSuccess = 0;
constexpr int16_t kStatusEndOfFile = 9;
constexpr int16_t kStatusNotLoaded = 20;
