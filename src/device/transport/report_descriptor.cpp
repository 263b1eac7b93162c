#include "device/transport/report_descriptor.h"

#include <algorithm>
#include <array>

namespace torvex::device {
namespace {

// Limits well above anything real hardware declares; they keep hostile input cheap.
constexpr std::size_t kMaxGlobalStack = 32;
constexpr int kMaxCollectionDepth = 64;
constexpr uint64_t kMaxBits = uint64_t{1} << 40;

enum ItemType : uint8_t { kMain = 0, kGlobal = 1, kLocal = 2, kReserved = 3 };

enum MainTag : uint8_t {
    kInput = 0x8,
    kOutput = 0x9,
    kCollection = 0xA,
    kFeature = 0xB,
    kEndCollection = 0xC,
};

enum GlobalTag : uint8_t {
    kUsagePage = 0x0,
    kReportSize = 0x7,
    kReportId = 0x8,
    kReportCount = 0x9,
    kPush = 0xA,
    kPop = 0xB,
};

enum LocalTag : uint8_t { kUsage = 0x0, kUsageMinimum = 0x1 };

struct Globals {
    uint32_t usagePage = 0;
    uint32_t reportSize = 0;
    uint32_t reportCount = 0;
    uint32_t reportId = 0;
};

struct Usage {
    uint16_t page = 0;
    uint16_t id = 0;
};

// Report bits of the top-level collection being parsed, by kind (input, output, feature) and
// report id.
struct Accumulator {
    std::array<std::array<uint64_t, 256>, 3> bits{};
    // Input items seen per report id, even those of no bits: such a report is still the id byte.
    std::array<bool, 256> inputIds{};
    bool usesReportIds = false;

    void add(int kind, uint32_t reportId, uint64_t n) {
        uint64_t& b = bits[static_cast<std::size_t>(kind)][reportId & 0xFF];
        b = std::min(kMaxBits, b + n);
        if (kind == 0) {
            inputIds[reportId & 0xFF] = true;
        }
    }

    std::vector<uint8_t> inputReportIds() const {
        std::vector<uint8_t> ids;
        for (std::size_t id = 0; id < inputIds.size(); ++id) {
            if (inputIds[id]) {
                ids.push_back(static_cast<uint8_t>(id));
            }
        }
        return ids;
    }

    uint16_t length(int kind) const {
        uint64_t best = 0;
        for (uint64_t b : bits[static_cast<std::size_t>(kind)]) {
            best = std::max(best, b);
        }
        if (best == 0) {
            return 0;
        }
        // One byte for the report id in front of the data, as the caller's buffers are framed.
        return static_cast<uint16_t>(std::min<uint64_t>(0xFFFF, (best + 7) / 8 + 1));
    }
};

uint32_t itemValue(std::span<const uint8_t> data) {
    uint32_t v = 0;
    for (std::size_t i = 0; i < data.size(); ++i) {
        v |= uint32_t{data[i]} << (8 * i);
    }
    return v;
}

// One item as it stands in the descriptor.
struct Item {
    std::size_t offset = 0; // of its prefix byte
    bool isLong = false;    // long items carry nothing we use
    uint8_t type = 0;
    uint8_t tag = 0;
    std::size_t size = 0; // data bytes
    uint32_t value = 0;
};

// Reads the item at `pos` and moves `pos` past it; nullptr, or what is wrong with it.
const char* readItem(std::span<const uint8_t> d, std::size_t& pos, Item& item) {
    item = Item{};
    item.offset = pos;
    const uint8_t prefix = d[pos++];
    if (prefix == 0xFE) {
        // Long item: size byte, tag byte, then data. No long item tags are defined; skip it.
        item.isLong = true;
        if (d.size() - pos < 2) {
            return "truncated long item";
        }
        const std::size_t size = d[pos];
        pos += 2;
        if (d.size() - pos < size) {
            return "truncated long item";
        }
        pos += size;
        return nullptr;
    }
    item.size = (prefix & 3) == 3 ? 4 : (prefix & 3);
    if (d.size() - pos < item.size) {
        return "truncated item";
    }
    item.value = itemValue(d.subspan(pos, item.size));
    pos += item.size;
    item.type = static_cast<uint8_t>((prefix >> 2) & 3);
    item.tag = static_cast<uint8_t>(prefix >> 4);
    return nullptr;
}

// The parse state between items: globals with their push/pop stack, the first local usage since
// the last main item, and the top-level collection being built.
class Parser {
public:
    explicit Parser(ParsedDescriptor& out) : out_(out) {}

    // nullptr, or what is wrong with the item.
    const char* apply(const Item& item) {
        switch (item.type) {
        case kGlobal:
            return global(item);
        case kLocal:
            local(item);
            return nullptr;
        case kMain: {
            const char* error = main(item);
            haveFirstUsage_ = false; // local state lasts until the next main item
            return error;
        }
        default:
            return nullptr; // reserved item types carry nothing we use
        }
    }

    bool unclosed() const { return depth_ != 0; }

private:
    const char* global(const Item& item) {
        switch (item.tag) {
        case kUsagePage:
            g_.usagePage = item.value;
            return nullptr;
        case kReportSize:
            g_.reportSize = item.value;
            return nullptr;
        case kReportCount:
            g_.reportCount = item.value;
            return nullptr;
        case kReportId:
            return reportId(item.value);
        case kPush:
            if (stack_.size() >= kMaxGlobalStack) {
                return "global stack overflow";
            }
            stack_.push_back(g_);
            return nullptr;
        case kPop:
            if (stack_.empty()) {
                return "pop without push";
            }
            g_ = stack_.back();
            stack_.pop_back();
            return nullptr;
        default:
            return nullptr; // logical and physical extents, units: not needed for lengths
        }
    }

    const char* reportId(uint32_t value) {
        if (value == 0 || value > 255) {
            return "invalid report id";
        }
        g_.reportId = value;
        out_.usesReportIds = true;
        if (depth_ > 0) {
            acc_.usesReportIds = true;
        }
        return nullptr;
    }

    void local(const Item& item) {
        if ((item.tag != kUsage && item.tag != kUsageMinimum) || haveFirstUsage_) {
            return;
        }
        haveFirstUsage_ = true;
        // A four-byte usage carries its own page in the high half.
        firstUsage_ = item.size == 4 ? Usage{static_cast<uint16_t>(item.value >> 16),
                                             static_cast<uint16_t>(item.value & 0xFFFF)}
                                     : Usage{static_cast<uint16_t>(g_.usagePage & 0xFFFF),
                                             static_cast<uint16_t>(item.value & 0xFFFF)};
    }

    const char* main(const Item& item) {
        switch (item.tag) {
        case kInput:
        case kOutput:
        case kFeature:
            if (depth_ > 0) {
                const int kind = item.tag == kInput ? 0 : item.tag == kOutput ? 1 : 2;
                acc_.add(kind, g_.reportId, uint64_t{g_.reportSize} * g_.reportCount);
            }
            return nullptr;
        case kCollection:
            return openCollection(item.value);
        case kEndCollection:
            return closeCollection();
        default:
            return nullptr;
        }
    }

    const char* openCollection(uint32_t value) {
        if (depth_ >= kMaxCollectionDepth) {
            return "collections nested too deep";
        }
        if (depth_++ > 0) {
            return nullptr; // only top-level collections are reported
        }
        current_ = TopLevelCollection{};
        const Usage u =
            haveFirstUsage_ ? firstUsage_ : Usage{static_cast<uint16_t>(g_.usagePage & 0xFFFF), 0};
        current_.caps.usagePage = u.page;
        current_.caps.usage = u.id;
        current_.collectionType = static_cast<uint8_t>(value & 0xFF);
        acc_ = Accumulator{};
        // A report id declared before the collection applies to its items too.
        acc_.usesReportIds = g_.reportId != 0;
        return nullptr;
    }

    const char* closeCollection() {
        if (depth_ == 0) {
            return "end collection without collection";
        }
        if (--depth_ > 0) {
            return nullptr;
        }
        current_.caps.inputReportByteLength = acc_.length(0);
        current_.caps.outputReportByteLength = acc_.length(1);
        current_.caps.featureReportByteLength = acc_.length(2);
        current_.usesReportIds = acc_.usesReportIds;
        current_.inputReportIds = acc_.inputReportIds();
        out_.collections.push_back(current_);
        return nullptr;
    }

    ParsedDescriptor& out_;
    Globals g_;
    std::vector<Globals> stack_;
    // The collection's usage, when a local Usage item came first; a plain pair and a flag rather
    // than std::optional, which GCC 12 at -O2 wrongly calls maybe-uninitialized here.
    Usage firstUsage_;
    bool haveFirstUsage_ = false;
    int depth_ = 0;
    Accumulator acc_;
    TopLevelCollection current_;
};

} // namespace

ParsedDescriptor parseReportDescriptor(std::span<const uint8_t> d) {
    ParsedDescriptor out;
    Parser parser(out);
    auto fail = [&](std::size_t offset, const char* what) {
        out.error = std::string(what) + " at offset " + std::to_string(offset);
        return out;
    };
    std::size_t pos = 0;
    Item item;
    while (pos < d.size()) {
        if (const char* error = readItem(d, pos, item)) {
            return fail(item.offset, error);
        }
        if (item.isLong) {
            continue;
        }
        if (const char* error = parser.apply(item)) {
            return fail(item.offset, error);
        }
    }
    if (parser.unclosed()) {
        return fail(d.size(), "unclosed collection");
    }
    return out;
}

} // namespace torvex::device
