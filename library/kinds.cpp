#include "kinds.h"

#include "object_folder.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <string_view>

namespace kvlib {
namespace {

constexpr std::string_view ObjectSuffix = ".so";

// A kind names a file: letters, digits, '-' and '_' only, so that no
// setting can reach outside the folder.
bool isKindName(std::string_view kind)
{
    return !kind.empty() && kind.size() <= 32 && std::all_of(kind.begin(), kind.end(), [](unsigned char c) {
        return std::islower(c) || std::isdigit(c) || c == '-' || c == '_';
    });
}

std::string kindsFolder() { return (thisObjectFolder() / "kinds").string(); }

DeviceEntry defaultDevice(const KvKindTable &table, const KvDefaultDevice &device)
{
    DeviceEntry entry{device.number, table.kind, 0, {}, {}, {}};
    for (std::size_t i = 0; i < device.count; ++i)
        entry.settings.push_back({device.settings[i].key, device.settings[i].value, 0});
    return entry;
}

} // namespace

Kinds::Kinds(std::span<const KvBuiltInEntry> builtIn)
{
    for (const KvBuiltInEntry entry : builtIn) {
        const KvBuiltInKind &kind = *entry();
        builtIn_.push_back(kind.table);
        for (std::size_t i = 0; i < kind.deviceCount; ++i)
            defaultDevices_.push_back(defaultDevice(*kind.table, kind.devices[i]));
    }
    std::sort(defaultDevices_.begin(), defaultDevices_.end(),
              [](const DeviceEntry &a, const DeviceEntry &b) { return a.number < b.number; });
}

const KvKindTable *Kinds::find(const std::string &kind, std::string &reason)
{
    const auto builtIn = std::find_if(builtIn_.begin(), builtIn_.end(),
                                      [&kind](const KvKindTable *table) { return kind == table->kind; });
    if (builtIn != builtIn_.end())
        return *builtIn;
    const std::lock_guard lock(mutex_);
    auto found = loaded_.find(kind);
    if (found == loaded_.end())
        found = loaded_.emplace(kind, load(kind)).first;
    reason = found->second.failure;
    return found->second.table;
}

std::vector<std::string> Kinds::names() const
{
    std::vector<std::string> names;
    for (const KvKindTable *table : builtIn_)
        names.emplace_back(table->kind);
    std::set<std::string> objects;
    std::error_code error;
    for (const auto &file : std::filesystem::directory_iterator(kindsFolder(), error)) {
        const std::string name = file.path().filename().string();
        if (!name.ends_with(ObjectSuffix))
            continue;
        const std::string kind = name.substr(0, name.size() - ObjectSuffix.size());
        if (isKindName(kind))
            objects.insert(kind);
    }
    names.insert(names.end(), objects.begin(), objects.end());
    return names;
}

std::string Kinds::kindsFound() const
{
    std::string found;
    for (const std::string &kind : names())
        found += (found.empty() ? "" : ", ") + kind;
    return found.empty() ? "none here" : found;
}

Kinds::Loaded Kinds::load(const std::string &kind) const
{
    Loaded loaded;
    if (!isKindName(kind)) {
        loaded.failure = "there is no kind of receiver \"" + kind + "\" (" + kindsFound() + ")";
        return loaded;
    }
    const std::string path = kindsFolder() + "/" + kind + std::string(ObjectSuffix);
    loaded.object = SharedLibrary::open(path.c_str());
    if (!loaded.object) {
        loaded.failure =
            "the kind \"" + kind + "\" is not installed or cannot load (" + SharedLibrary::lastError() + ")";
        return loaded;
    }
    const auto entry = reinterpret_cast<KvKindEntry>(loaded.object.symbol(KV_KIND_ENTRY_NAME));
    const KvKindTable *table = entry ? entry() : nullptr;
    if (!table) {
        loaded.failure = path + " is no kind of receiver: it has no " KV_KIND_ENTRY_NAME;
        loaded.object.release();
        return loaded;
    }
    if (table->contractVersion != KV_KIND_CONTRACT_VERSION) {
        loaded.failure = path + " was built for kind contract " + std::to_string(table->contractVersion)
                         + ", this library speaks " + std::to_string(KV_KIND_CONTRACT_VERSION);
        loaded.object.release();
        return loaded;
    }
    loaded.table = table;
    return loaded;
}

} // namespace kvlib
