// bc::PlaylistFile: one playlist saved in an XML file of its own, root
// element "playlist" with the version "3.3.0.0". Files of any version are
// read the same way; a file without a "playlist" root leaves the playlist
// given to Load unchanged.
#pragma once

#include "broadcast/lib/values/Playlist.h"
#include "qemcore/XmlFile.h"

namespace bc {

class PlaylistFile : public QemCore::XmlFile<Playlist> {
public:
    // The version written into playlist files.
    enum : unsigned { Version = 0x03030000 };

    PlaylistFile();
    ~PlaylistFile() override;

    QString GetRootTag() const override;
    bool LoadData(QDomDocument& document, Playlist& playlist) override;
    bool SaveData(QDomDocument& document, const Playlist& playlist) override;
};

}  // namespace bc
