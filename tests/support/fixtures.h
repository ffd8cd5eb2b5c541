// The CWE files that the end-to-end tests build as their inputs: images of
// noise under a header, containers of images, FOTO packages of components,
// each with the header generator's CRC of its payload.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "support/descriptors.h"
#include "support/testutil.h"

namespace fixtures {

using Bytes = std::vector<uint8_t>;

// Deterministic bytes that do not compress well.
inline Bytes noise(size_t n, uint32_t seed)
{
    Bytes b(n);
    uint32_t x = seed * 2654435761u + 12345u;
    for (size_t i = 0; i < n; i++) {
        x = x * 1103515245u + 12345u;
        b[i] = static_cast<uint8_t>(x >> 23);
    }
    return b;
}

// The header fields of a fixture beside its type and payload. An empty
// version is "TYPE 1" for an image, "TYPE 2" for a container and "FOTO 3"
// for a package; `compver`, when not empty, is the version of every
// descriptor of a package in place of each component's own.
struct Fields {
    Fields(std::string product_ = "9X40", std::string version_ = "", uint8_t zip_ = 0,
           std::string compver_ = "")
        : product(std::move(product_)), version(std::move(version_)), zip(zip_),
          compver(std::move(compver_))
    {
    }
    std::string product;
    std::string version;
    uint8_t zip;  // the misc options byte
    std::string compver;
};

// The default fields with the version `version`.
inline Fields with_version(std::string version)
{
    return Fields("9X40", std::move(version));
}

// A header of `type` and `version` over `payload`, with the payload's CRC.
inline Bytes wrap(const std::string& type, const std::string& version, const Fields& f,
                  const Bytes& payload)
{
    testutil::HeaderSpec h;
    h.type = type;
    h.product = f.product;
    h.version = version;
    h.miscopts = f.zip;
    h.imagecrc = testutil::register_crc(payload);
    return testutil::make_image(h, payload);
}

// An image of `type` over noise(n, seed).
inline Bytes image(const std::string& type, size_t n, uint32_t seed, const Fields& f = {})
{
    return wrap(type, f.version.empty() ? type + " 1" : f.version, f, noise(n, seed));
}

// A container of type `outer` over the images `inner`, in order.
inline Bytes container(const std::string& outer, const std::vector<Bytes>& inner,
                       const Fields& f = {})
{
    Bytes payload;
    for (const Bytes& b : inner)
        payload.insert(payload.end(), b.begin(), b.end());
    return wrap(outer, f.version.empty() ? outer + " 2" : f.version, f, payload);
}

// A package component: its bytes and its descriptor's fields.
struct Comp {
    Bytes bytes;
    uint8_t comptype;
    uint8_t despver = 1;
    std::string ver = "V1";
};

// A package of type `type` (FOTO) over `comps`, one after another from byte
// 400 on, each with its descriptor in the header's first 256 bytes.
inline Bytes package(const std::vector<Comp>& comps, const Fields& f = {},
                     const std::string& type = "FOTO")
{
    Bytes psb(256, 0), payload;
    uint32_t off = 400;
    for (size_t i = 0; i < comps.size(); i++) {
        testutil::Desc d;
        d.despver = comps[i].despver;
        d.comptype = comps[i].comptype;
        d.offset = off;
        d.size = static_cast<uint32_t>(comps[i].bytes.size());
        d.ver = f.compver.empty() ? comps[i].ver : f.compver;
        testutil::put(psb, static_cast<unsigned>(i), d);
        off += d.size;
        payload.insert(payload.end(), comps[i].bytes.begin(), comps[i].bytes.end());
    }
    Bytes out = wrap(type, f.version.empty() ? "FOTO 3" : f.version, f, payload);
    std::copy(psb.begin(), psb.end(), out.begin());
    return out;
}

}  // namespace fixtures
