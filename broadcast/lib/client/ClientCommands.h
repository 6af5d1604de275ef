// The channel client's commands to its worker, each written once here:
//
//   X(command, worker slot, busy, (parameters), (arguments))
//
// From the list come the client's public slot `command`, its signal
// SigCore<command>, and the queued connect of that signal to the worker's
// slot (ClientInterface::WireCore). A busy command sets the client's busy
// bit, sends the command and then the idle notice, which the worker answers
// once it has run the command; the others only send it. Parameter types are
// written as the queued signal carries them (registered names, by value or
// by const reference).
//
// Commands with more to do than forwarding (coalesced gotos, mode words,
// speeds, the VTR steps) are written out in ClientInterfaceCommands.cpp.
#pragma once

#define BC_CLIENT_COMMANDS(X) \
    X(ChangeCoreSettings, OnChangeCoreSettings, true, (const bc::CoreSettings& settings), (settings)) \
    X(ChangeStorageCapacitySettings, OnChangeStorageCapacitySettings, true, (const bc::StorageCapacitySettings& settings), (settings)) \
    X(ChangeFileFormatOptionsSettings, OnChangeFileFormatOptionsSettings, true, (const bc::FileFormatOptionsSettings& settings), (settings)) \
    X(SetUserInfo, OnSetUserInfo, true, (const QString& user, const QString& address), (user, address)) \
    X(SetPlaylist, OnSetPlaylist, true, (const bc::Playlist& playlist), (playlist)) \
    X(ChangeInputSettings, OnChangeInputSettings, true, (const bc::ChannelSettings& s), (s)) \
    X(ChangeOutputSettings, OnChangeOutputSettings, true, (const bc::ChannelSettings& s), (s)) \
    X(ChangeVtrSettings, OnChangeVtrSettings, true, (const bc::VtrSettings& s), (s)) \
    X(ChangeVDCPSettings, OnChangeVDCPSettings, true, (const bc::VDCPSettings& s), (s)) \
    X(ChangeMOSSettings, OnChangeMOSSettings, true, (const bc::MOSSettings& s), (s)) \
    X(ChangeProxySettings, OnChangeProxySettings, true, (const bc::ProxySettings& s), (s)) \
    X(ChangeIngestSettings, OnChangeIngestSettings, true, (const bc::IngestSettings& s), (s)) \
    X(ChangePlayoutSettings, OnChangePlayoutSettings, true, (const bc::PlayoutSettings& s), (s)) \
    X(ChangeTransformSettings, OnChangeTransformSettings, true, (const bc::TransformSettings& s), (s)) \
    X(ChangeInOutSettings, OnChangeInOutSettings, true, (const bc::InOutSettings& s), (s)) \
    X(ChangeStillSettings, OnChangeStillSettings, true, (const bc::StillSettings& s), (s)) \
    X(ChangeGangSettings, OnChangeGangSettings, true, (const bc::GangSettings& s), (s)) \
    X(ChangeZoomSettings, OnChangeZoomSettings, true, (const bc::ZoomSettings& s), (s)) \
    X(ChangeExtMetadataSettings, OnChangeExtMetadataSettings, true, (const bc::ExtMetadataSettings& s), (s)) \
    X(ChangeNamePathOptionsSettings, OnChangeNamePathOptionsSettings, true, (const bc::NamePathOptionsSettings& s), (s)) \
    X(ChangeCodecConfigMPEG2, OnChangeCodecConfigMPEG2, true, (const QemCore::CodecConfigMPEG2& c), (c)) \
    X(ChangeCodecConfigJPEG2000, OnChangeCodecConfigJPEG2000, true, (const QemCore::CodecConfigJPEG2000& c), (c)) \
    X(ChangeCodecConfigH264, OnChangeCodecConfigH264, true, (const QemCore::CodecConfigH264& c), (c)) \
    X(ChangeCodecConfigMOV, OnChangeCodecConfigMOV, true, (const QemCore::CodecConfigMOV& c), (c)) \
    X(ChangeCodecConfigAS11, OnChangeCodecConfigAS11, true, (const QemCore::CodecConfigAS11& c), (c)) \
    X(SetChannelName, OnSetChannelName, true, (const QString& name), (name)) \
    X(SetGroupInfo, OnSetGroupInfo, true, (const QemCore::ChannelStateGroupInfo& info), (info)) \
    X(AutoDetect, OnAutoDetectRaster, true, (), ()) \
    X(OpenTranscode, OnOpenTranscode, true, (const bc::ClipParameter& clip, const bc::RecordSettings& settings), (clip, settings)) \
    X(DeleteAllPlaylistClips, OnDeleteAllPlaylistClips, true, (), ()) \
    X(ChangeSyncSettings, OnChangeSyncSettings, true, (const bc::SyncSettings& s), (s)) \
    X(ChangeDescriptiveMetadata, OnChangeDescriptiveMetadata, true, (const bc::ClipParameter::MetadataMap& metadata), (metadata)) \
    X(AbortRecord, OnAbortRecord, true, (), ()) \
    X(UpdateSelectedPlaylistClips, OnUpdateSelectedPlaylistClips, true, (), ()) \
    X(DeleteSelectedPlaylistClips, OnDeleteSelectedPlaylistClips, true, (), ()) \
    X(SortPlaylist, OnSortPlaylist, true, (const bc::Playlist::ValueType& column, bool ascending), (column, ascending)) \
    X(InsertClipToPlaylist, OnInsertClipToPlaylist, true, (const bc::ClipParameter& clip, int index), (clip, index)) \
    X(InsertClipsToPlaylist, OnInsertClipsToPlaylist, true, (const QStringList& files, int index), (files, index)) \
    X(InsertClipsToPlaylistPos, OnInsertClipsToPlaylistPos, true, (const QStringList& files, int position), (files, position)) \
    X(UpdatePlaylistClip, OnUpdatePlaylistClip, true, (int index, const bc::ClipParameter& clip), (index, clip)) \
    X(SetCurrentPlaylistClip, OnSetCurrentPlaylistClip, true, (int index, int position), (index, position)) \
    X(LinkPlaylistItems, OnLinkPlaylistItems, true, (int first, int second), (first, second)) \
    X(UnlinkPlaylistItems, OnUnlinkPlaylistItems, true, (int index), (index)) \
    X(LoadPlaylistItemIntoPlayer, OnLoadPlaylistItemIntoPlayer, true, (int index), (index)) \
    X(ExportSelectedPlaylistClipsToMultipleMetaClips, OnExportSelectedPlaylistClipsToMultipleMetaClips, true, (const QString& folder), (folder)) \
    X(ExportSelectedPlaylistClipsToSingleMetaClip, OnExportSelectedPlaylistClipsToSingleMetaClip, true, (const QString& file), (file)) \
    X(Play, OnStartPlay, true, (), ()) \
    X(PlayBackwards, OnStartPlayBackwards, true, (), ()) \
    X(Record, OnStartRecord, true, (), ()) \
    X(Transcode, OnStartTranscode, true, (), ()) \
    X(AutoEdit, OnAutoEdit, true, (), ()) \
    X(Stop, OnAbortPressed, true, (), ()) \
    X(SetTcOffset, OnSetTcOffset, true, (int offset), (offset)) \
    X(VtrAutoEdit, OnVtrAutoEdit, true, (), ()) \
    X(VtrStop, OnVtrStop, true, (), ()) \
    X(SetFlowMode, OnSetFlowMode, false, (bool on), (on)) \
    X(Close, OnCloseClip, true, (), ()) \
    X(Pause, OnPause, true, (), ()) \
    X(VtrPlay, OnVtrPlay, true, (), ()) \
    X(VtrRecord, OnVtrRecord, true, (), ()) \
    X(VtrStill, OnVtrStill, true, (), ()) \
    X(VtrBackward, OnVtrBackward, true, (), ()) \
    X(VtrForward, OnVtrForward, true, (), ()) \
    X(VtrEject, OnVtrEject, true, (), ()) \
    X(VtrStandbyOn, OnVtrStandbyOn, true, (bool on), (on)) \
    X(VtrInOutPoint, OnVtrInOutPoint, true, (int in, int out), (in, out)) \
    X(SetFrameReplaceMode, OnSetFrameReplaceMode, false, (bool on), (on)) \
    X(SetSelectedPlaylistClip, OnSetSelectedPlaylistClip, false, (int index, bool selected), (index, selected)) \
    X(SetSelectedPlaylistClips, OnSetSelectedPlaylistClips, false, (const bc::Playlist::SelectionList& selection), (selection)) \
    X(SelectAllPlaylistClips, OnSelectAllPlaylistClips, false, (), ()) \
    X(ClearPlaylistSelection, OnClearPlaylistSelection, false, (), ()) \
    X(SetThumbnailWidth, OnSetThumbnailWidth, false, (int width), (width)) \
    X(GotoTc, OnGotoTc, false, (int timecode), (timecode)) \
    X(GotoBegin, OnGotoBegin, false, (), ()) \
    X(GotoEnd, OnGotoEnd, false, (), ()) \
    X(GotoIn, OnGotoIn, false, (), ()) \
    X(GotoOut, OnGotoOut, false, (), ()) \
    X(EnterScrubbing, OnEnterScrubbing, false, (), ()) \
    X(LeaveScrubbing, OnLeaveScrubbing, false, (int position), (position)) \
    X(VtrGoto, OnVtrGoto, false, (int frame), (frame)) \
    X(VtrMoveto, OnVtrMoveto, false, (int frame), (frame)) \
    X(CheckPath, OnCheckPath, false, (const QString& path), (path))

// The forwarder's declaration and the signal's, for the client's class body.
#define BC_CLIENT_COMMAND_FORWARDER(command, slot, busy, params, args) void command params;
#define BC_CLIENT_COMMAND_SIGNAL(command, slot, busy, params, args) void SigCore##command params;
