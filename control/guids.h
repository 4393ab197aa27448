// The fixed identities of the control: type library, coclass, the two dispatch interfaces and
// the property page. The IDL carries the same values (a test compares them); the Windows module
// builds its GUID constants from the fields here, so each value is written down once.
#pragma once

#include <cstdint>

namespace velto::control {

struct GuidValue {
  uint32_t data1;
  uint16_t data2;
  uint16_t data3;
  uint8_t data4[8];
};

// Text form as the IDL and the registry write it (without braces), and the same value as fields.
struct FixedGuid {
  const char* text;
  GuidValue value;
};

inline constexpr FixedGuid kLibidVeltoRW{
    "aa93a602-976e-4eed-b7ee-6e46dbb6a9ed",
    {0xaa93a602, 0x976e, 0x4eed, {0xb7, 0xee, 0x6e, 0x46, 0xdb, 0xb6, 0xa9, 0xed}}};
inline constexpr FixedGuid kDiidDVeltoRW{
    "088a094d-a128-49fb-98d0-be4fc5b65d70",
    {0x088a094d, 0xa128, 0x49fb, {0x98, 0xd0, 0xbe, 0x4f, 0xc5, 0xb6, 0x5d, 0x70}}};
inline constexpr FixedGuid kDiidDVeltoRWEvents{
    "6ee37a11-65c4-47f8-bfd2-4c8bf657b579",
    {0x6ee37a11, 0x65c4, 0x47f8, {0xbf, 0xd2, 0x4c, 0x8b, 0xf6, 0x57, 0xb5, 0x79}}};
inline constexpr FixedGuid kClsidVeltoRW{
    "4b531a3f-509c-4285-8e8c-fdebbc36e67b",
    {0x4b531a3f, 0x509c, 0x4285, {0x8e, 0x8c, 0xfd, 0xeb, 0xbc, 0x36, 0xe6, 0x7b}}};
inline constexpr FixedGuid kClsidVeltoRWPropPage{
    "2fb6360a-c199-423b-8001-cb2c59a5fabf",
    {0x2fb6360a, 0xc199, 0x423b, {0x80, 0x01, 0xcb, 0x2c, 0x59, 0xa5, 0xfa, 0xbf}}};

// Type library version 1.0.
inline constexpr uint16_t kTypeLibMajor = 1;
inline constexpr uint16_t kTypeLibMinor = 0;

}  // namespace velto::control
