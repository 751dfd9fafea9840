// Vorbis packets for the tests: a stereo stream libvorbisenc encodes at
// run time (its identification and set-up headers, its audio packets and
// the same stream as an Ogg file), and the packets framed as sample banks
// store them (a u16 length, or a 20-byte header starting with a u32).
#ifndef KREL_VORBIS_PACKETS_H
#define KREL_VORBIS_PACKETS_H

#include "tests/audio/support/KrelCodecHarness.h"

#include <gtest/gtest.h>
#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace Krel {

constexpr int kVorbisTestRate = 44100;
constexpr int kVorbisTestChannels = 2;

// A stereo stream encoded by libvorbisenc, with its headers, its audio
// packets and the same stream as an Ogg file.
struct VorbisEncoded {
  std::vector<uint8_t> ident, setup;
  std::vector<std::vector<uint8_t>> packets;
  std::vector<uint8_t> ogg;
};

inline void appendOggPage(const ogg_page &page, std::vector<uint8_t> *out) {
  out->insert(out->end(), page.header, page.header + page.header_len);
  out->insert(out->end(), page.body, page.body + page.body_len);
}

inline VorbisEncoded encodeVorbis(int frames) {
  VorbisEncoded e;
  vorbis_info vi;
  vorbis_info_init(&vi);
  EXPECT_EQ(vorbis_encode_init_vbr(&vi, kVorbisTestChannels, kVorbisTestRate, 0.3f), 0);
  vorbis_comment vc;
  vorbis_comment_init(&vc);
  vorbis_dsp_state vd;
  vorbis_block vb;
  vorbis_analysis_init(&vd, &vi);
  vorbis_block_init(&vd, &vb);
  ogg_stream_state os;
  ogg_stream_init(&os, 7);
  ogg_packet h[3];
  vorbis_analysis_headerout(&vd, &vc, &h[0], &h[1], &h[2]);
  e.ident.assign(h[0].packet, h[0].packet + h[0].bytes);
  e.setup.assign(h[2].packet, h[2].packet + h[2].bytes);
  for (ogg_packet &p : h) ogg_stream_packetin(&os, &p);
  ogg_page page;
  while (ogg_stream_flush(&os, &page)) appendOggPage(page, &e.ogg);
  uint32_t noise = 12345;
  int done = 0;
  bool ended = false;
  while (!ended) {
    const int chunk = done < frames ? std::min(1000, frames - done) : 0;
    if (chunk) {
      float **in = vorbis_analysis_buffer(&vd, chunk);
      for (int i = 0; i < chunk; ++i) {
        const double t = static_cast<double>(done + i) / kVorbisTestRate;
        noise = noise * 1664525u + 1013904223u;
        in[0][i] = static_cast<float>(0.5 * std::sin(2 * M_PI * (220 + 200 * t) * t));
        in[1][i] = static_cast<float>(0.3 * std::sin(2 * M_PI * 660 * t) + ((noise >> 16) / 65536.0 - 0.5) * 0.1);
      }
      done += chunk;
    }
    vorbis_analysis_wrote(&vd, chunk);
    while (vorbis_analysis_blockout(&vd, &vb) == 1) {
      vorbis_analysis(&vb, nullptr);
      vorbis_bitrate_addblock(&vb);
      ogg_packet p;
      while (vorbis_bitrate_flushpacket(&vd, &p)) {
        e.packets.emplace_back(p.packet, p.packet + p.bytes);
        ogg_stream_packetin(&os, &p);
        while (ogg_stream_pageout(&os, &page)) appendOggPage(page, &e.ogg);
        if (p.e_o_s) ended = true;
      }
    }
  }
  while (ogg_stream_flush(&os, &page)) appendOggPage(page, &e.ogg);
  ogg_stream_clear(&os);
  vorbis_block_clear(&vb);
  vorbis_dsp_clear(&vd);
  vorbis_comment_clear(&vc);
  vorbis_info_clear(&vi);
  return e;
}

inline const VorbisEncoded &vorbisTestStream() {
  static const VorbisEncoded e = encodeVorbis(4 * kVorbisTestRate);
  return e;
}

// Frames the packets as banks store them; `offsets` receives each packet's
// framing offset.
inline std::vector<uint8_t> framedVorbisPackets(const VorbisEncoded &e, bool longHeader,
                                                std::vector<uint32_t> *offsets = nullptr) {
  std::vector<uint8_t> out;
  for (const std::vector<uint8_t> &p : e.packets) {
    if (offsets) offsets->push_back(static_cast<uint32_t>(out.size()));
    if (longHeader) {
      put32(&out, static_cast<uint32_t>(p.size()));
      out.insert(out.end(), 16, 0xEE);
    } else {
      put16(&out, static_cast<uint32_t>(p.size()));
    }
    out.insert(out.end(), p.begin(), p.end());
  }
  return out;
}

// The seek table of the framed stream: entry k names a packet whose decode
// (from a restart there) begins at or before (k + 1) seconds; `bad` entries
// claim a sample position 3000 past the packet's.
inline std::vector<uint8_t> vorbisSeekTable(const VorbisEncoded &e, const std::vector<uint32_t> &offsets, int entries,
                               const std::vector<int> &bad) {
  vorbis_info vi;
  vorbis_comment vc;
  vorbis_info_init(&vi);
  vorbis_comment_init(&vc);
  ogg_packet p = {};
  std::vector<uint8_t> comment = {3, 'v', 'o', 'r', 'b', 'i', 's', 0, 0, 0, 0, 0, 0, 0, 0, 1};
  const std::vector<uint8_t> *h[3] = {&e.ident, &comment, &e.setup};
  for (int i = 0; i < 3; ++i) {
    p.packet = const_cast<uint8_t *>(h[i]->data());
    p.bytes = static_cast<long>(h[i]->size());
    p.b_o_s = i == 0;
    p.packetno = i;
    EXPECT_EQ(vorbis_synthesis_headerin(&vi, &vc, &p), 0);
  }
  // out[k]: samples a continuous decode has produced once packet k is in.
  std::vector<uint64_t> out(e.packets.size());
  long previous = 0;
  uint64_t total = 0;
  for (size_t k = 0; k < e.packets.size(); ++k) {
    p.packet = const_cast<uint8_t *>(e.packets[k].data());
    p.bytes = static_cast<long>(e.packets[k].size());
    const long b = vorbis_packet_blocksize(&vi, &p);
    if (previous) total += (previous + b) / 4;
    previous = b;
    out[k] = total;
  }
  std::vector<uint8_t> table;
  for (int k = 0; k < entries; ++k) {
    size_t pick = 1;
    while (pick + 1 < out.size() && out[pick + 1] <= static_cast<uint64_t>(k + 1) * kVorbisTestRate) ++pick;
    const bool wrong = std::find(bad.begin(), bad.end(), k) != bad.end();
    put32(&table, static_cast<uint32_t>(out[pick] + (wrong ? 3000 : 0)));
    put32(&table, offsets[pick]);
  }
  vorbis_comment_clear(&vc);
  vorbis_info_clear(&vi);
  return table;
}

}  // namespace Krel

#endif
