#pragma once
// A stand-in for the VP6 decoder, for tests of the importer's delivery rules apart from real
// decoding. Its payloads are tiny: 'K' + serial (u32) + width + height (u16 each) for a key frame,
// 'I' (or 'C') + serial for an inter frame, which decodes only right after the serial before it (so a
// wrong continuation fails). Its pictures carry the serial in every pixel: B = serial low byte,
// G = serial high byte, R = picture row, A = the linked alpha decoder's serial low byte, else 255.
#include <cstdint>
#include <vector>

namespace fakevp6 {

// Serials of alpha payloads carry this bit, so that DecodedSerials lists picture payloads only.
inline constexpr std::uint32_t kAlphaSerialBit = 0x80000000u;

std::vector<std::uint8_t> KeyPayload(std::uint32_t serial, std::uint16_t width, std::uint16_t height);
// cutShort: a payload that decodes like the others but whose picture counts as cut short (as a damaged
// one whose decode stopped part way).
std::vector<std::uint8_t> InterPayload(std::uint32_t serial, bool cutShort = false);

// Serials of the picture payloads (without kAlphaSerialBit) the decoders accepted, in order, and the number of decode
// calls.
std::vector<std::uint32_t>& DecodedSerials();
void Reset();
int LiveDecoders();
// Snapshots the stand-in has taken (its snapshot is a copy of its record).
int& SnapshotsTaken();

}  // namespace fakevp6
