#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "hostnet/AdapterInfo.h"

namespace sevrin {

// The temporary address this program added, as the system knows it.
struct AddedAddressRecord {
    uint32_t ifIndex = 0;
    std::string ip;        // dotted text
    std::string mask;      // dotted text
    uint32_t context = 0;  // the system's number for removing it
};

// A small file naming the temporary address that is on the system now, for
// systems whose addresses carry no mark of their adder: a run that ends
// without its shutdown leaves the file, and the next start knows the address
// for ours by it. An empty path turns the file off.
class AddressStateFile {
public:
    explicit AddressStateFile(std::string path);

    const std::string& Path() const { return m_path; }

    // Writes the record (a new file is its owner's only); one stderr line
    // when it cannot, or when there is no path.
    bool Save(const AddedAddressRecord& record) const;
    // The record, or nothing when there is no file. A file that cannot be
    // read as a record gives one stderr line and is removed: it can never
    // name an address, and kept it would repeat the line at every start.
    std::optional<AddedAddressRecord> Load() const;
    // Removes the file; a missing file is no failure.
    void Remove() const;

    // Sets markedOurs on the listed address that the file names (same adapter
    // index and address) and returns its record. A file whose address is no
    // longer listed is removed: the address went with a restart or by hand.
    std::optional<AddedAddressRecord> MarkListed(std::vector<AdapterInfo>& adapters) const;

    // The default place: host-address.json in the user's folder for state
    // files; empty when the system gives no such folder.
    static std::string DefaultPath();

private:
    std::string m_path;
};

}  // namespace sevrin
