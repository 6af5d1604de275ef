// The channel client's commands to its worker, each written once here:
//
//   X(command, signal, worker slot, busy, (parameters), (arguments))
//
// From the list come the client's public slot `command`, its signal, and
// the queued connect of that signal to the worker's slot
// (ClientInterface::WireCore). A busy command counts one more busy command
// in flight, sends the command and then the idle notice, which the worker
// answers once it has run the command; the others only send it. Parameter
// types are written as the queued signal carries them (registered names,
// by value or by const reference).
//
// The second list holds the other signals to the worker:
//
//   X(signal, worker slot, (parameters), (arguments))
//
// Their signal and connect come from the list; what sends them is written
// out, because it does more than forward: coalesced gotos, mode words,
// speeds, the VTR steps, connect and disconnect, the documents' clips.
#pragma once

#define BC_CLIENT_COMMANDS(X) \
    X(ChangeCoreSettings, SigCoreChangeCoreSettings, OnChangeCoreSettings, true, (const bc::CoreSettings& settings), (settings)) \
    X(ChangeStorageCapacitySettings, SigCoreChangeStorageCapacitySettings, OnChangeStorageCapacitySettings, true, (const bc::StorageCapacitySettings& settings), (settings)) \
    X(ChangeFileFormatOptionsSettings, SigCoreChangeFileFormatOptionsSettings, OnChangeFileFormatOptionsSettings, true, (const bc::FileFormatOptionsSettings& settings), (settings)) \
    X(SetUserInfo, SigCoreSetUserInfo, OnSetUserInfo, true, (const QString& user, const QString& address), (user, address)) \
    X(SetPlaylist, SigCoreSetPlaylist, OnSetPlaylist, true, (const bc::Playlist& playlist), (playlist)) \
    X(ChangeInputSettings, SigCoreChangeInputSettings, OnChangeInputSettings, true, (const bc::ChannelSettings& s), (s)) \
    X(ChangeOutputSettings, SigCoreChangeOutputSettings, OnChangeOutputSettings, true, (const bc::ChannelSettings& s), (s)) \
    X(ChangeVtrSettings, SigCoreChangeVtrSettings, OnChangeVtrSettings, true, (const bc::VtrSettings& s), (s)) \
    X(ChangeVDCPSettings, SigCoreChangeVDCPSettings, OnChangeVDCPSettings, true, (const bc::VDCPSettings& s), (s)) \
    X(ChangeMOSSettings, SigCoreChangeMOSSettings, OnChangeMOSSettings, true, (const bc::MOSSettings& s), (s)) \
    X(ChangeProxySettings, SigCoreChangeProxySettings, OnChangeProxySettings, true, (const bc::ProxySettings& s), (s)) \
    X(ChangeIngestSettings, SigCoreChangeIngestSettings, OnChangeIngestSettings, true, (const bc::IngestSettings& s), (s)) \
    X(ChangePlayoutSettings, SigCoreChangePlayoutSettings, OnChangePlayoutSettings, true, (const bc::PlayoutSettings& s), (s)) \
    X(ChangeTransformSettings, SigCoreChangeTransformSettings, OnChangeTransformSettings, true, (const bc::TransformSettings& s), (s)) \
    X(ChangeInOutSettings, SigCoreChangeInOutSettings, OnChangeInOutSettings, true, (const bc::InOutSettings& s), (s)) \
    X(ChangeStillSettings, SigCoreChangeStillSettings, OnChangeStillSettings, true, (const bc::StillSettings& s), (s)) \
    X(ChangeGangSettings, SigCoreChangeGangSettings, OnChangeGangSettings, true, (const bc::GangSettings& s), (s)) \
    X(ChangeZoomSettings, SigCoreChangeZoomSettings, OnChangeZoomSettings, true, (const bc::ZoomSettings& s), (s)) \
    X(ChangeExtMetadataSettings, SigCoreChangeExtMetadataSettings, OnChangeExtMetadataSettings, true, (const bc::ExtMetadataSettings& s), (s)) \
    X(ChangeNamePathOptionsSettings, SigCoreChangeNamePathOptionsSettings, OnChangeNamePathOptionsSettings, true, (const bc::NamePathOptionsSettings& s), (s)) \
    X(ChangeCodecConfigMPEG2, SigCoreChangeCodecConfigMPEG2, OnChangeCodecConfigMPEG2, true, (const QemCore::CodecConfigMPEG2& c), (c)) \
    X(ChangeCodecConfigJPEG2000, SigCoreChangeCodecConfigJPEG2000, OnChangeCodecConfigJPEG2000, true, (const QemCore::CodecConfigJPEG2000& c), (c)) \
    X(ChangeCodecConfigH264, SigCoreChangeCodecConfigH264, OnChangeCodecConfigH264, true, (const QemCore::CodecConfigH264& c), (c)) \
    X(ChangeCodecConfigMOV, SigCoreChangeCodecConfigMOV, OnChangeCodecConfigMOV, true, (const QemCore::CodecConfigMOV& c), (c)) \
    X(ChangeCodecConfigAS11, SigCoreChangeCodecConfigAS11, OnChangeCodecConfigAS11, true, (const QemCore::CodecConfigAS11& c), (c)) \
    X(SetChannelName, SigCoreSetChannelName, OnSetChannelName, true, (const QString& name), (name)) \
    X(SetGroupInfo, SigCoreSetGroupInfo, OnSetGroupInfo, true, (const QemCore::ChannelStateGroupInfo& info), (info)) \
    X(AutoDetect, SigCoreAutoDetect, OnAutoDetectRaster, true, (), ()) \
    X(OpenTranscode, SigCoreOpenTranscode, OnOpenTranscode, true, (const bc::ClipParameter& clip, const bc::RecordSettings& settings), (clip, settings)) \
    X(DeleteAllPlaylistClips, SigCoreDeleteAllPlaylistClips, OnDeleteAllPlaylistClips, true, (), ()) \
    X(ChangeSyncSettings, SigCoreChangeSyncSettings, OnChangeSyncSettings, true, (const bc::SyncSettings& s), (s)) \
    X(ChangeDescriptiveMetadata, SigCoreChangeDescriptiveMetadata, OnChangeDescriptiveMetadata, true, (const bc::ClipParameter::MetadataMap& metadata), (metadata)) \
    X(AbortRecord, SigCoreAbortRecord, OnAbortRecord, true, (), ()) \
    X(UpdateSelectedPlaylistClips, SigCoreUpdateSelectedPlaylistClips, OnUpdateSelectedPlaylistClips, true, (), ()) \
    X(DeleteSelectedPlaylistClips, SigCoreDeleteSelectedPlaylistClips, OnDeleteSelectedPlaylistClips, true, (), ()) \
    X(SortPlaylist, SigCoreSortPlaylist, OnSortPlaylist, true, (const bc::Playlist::ValueType& column, bool ascending), (column, ascending)) \
    X(InsertClipToPlaylist, SigCoreInsertClipToPlaylist, OnInsertClipToPlaylist, true, (const bc::ClipParameter& clip, int index), (clip, index)) \
    X(InsertClipsToPlaylist, SigCoreInsertClipsToPlaylist, OnInsertClipsToPlaylist, true, (const QStringList& files, int index), (files, index)) \
    X(InsertClipsToPlaylistPos, SigCoreInsertClipsToPlaylistPos, OnInsertClipsToPlaylistPos, true, (const QStringList& files, int position), (files, position)) \
    X(UpdatePlaylistClip, SigCoreUpdatePlaylistClip, OnUpdatePlaylistClip, true, (int index, const bc::ClipParameter& clip), (index, clip)) \
    X(SetCurrentPlaylistClip, SigCoreSetCurrentPlaylistClip, OnSetCurrentPlaylistClip, true, (int index, int position), (index, position)) \
    X(LinkPlaylistItems, SigCoreLinkPlaylistItems, OnLinkPlaylistItems, true, (int first, int second), (first, second)) \
    X(UnlinkPlaylistItems, SigCoreUnlinkPlaylistItems, OnUnlinkPlaylistItems, true, (int index), (index)) \
    X(LoadPlaylistItemIntoPlayer, SigCoreLoadPlaylistItemIntoPlayer, OnLoadPlaylistItemIntoPlayer, true, (int index), (index)) \
    X(ExportSelectedPlaylistClipsToMultipleMetaClips, SigCoreExportSelectedPlaylistClipsToMultipleMetaClips, OnExportSelectedPlaylistClipsToMultipleMetaClips, true, (const QString& folder), (folder)) \
    X(ExportSelectedPlaylistClipsToSingleMetaClip, SigCoreExportSelectedPlaylistClipsToSingleMetaClip, OnExportSelectedPlaylistClipsToSingleMetaClip, true, (const QString& file), (file)) \
    X(Play, SigCorePlay, OnStartPlay, true, (), ()) \
    X(PlayBackwards, SigCorePlayBackwards, OnStartPlayBackwards, true, (), ()) \
    X(Record, SigCoreRecord, OnStartRecord, true, (), ()) \
    X(Transcode, SigCoreTranscode, OnStartTranscode, true, (), ()) \
    X(AutoEdit, SigCoreAutoEdit, OnAutoEdit, true, (), ()) \
    X(Stop, SigCoreStop, OnAbortPressed, true, (), ()) \
    X(SetTcOffset, SigCoreSetTcOffset, OnSetTcOffset, true, (int offset), (offset)) \
    X(VtrAutoEdit, SigCoreVtrAutoEdit, OnVtrAutoEdit, true, (), ()) \
    X(VtrStop, SigCoreVtrStop, OnVtrStop, true, (), ()) \
    X(SetFlowMode, SigCoreSetFlowMode, OnSetFlowMode, false, (bool on), (on)) \
    X(Close, SigCoreClose, OnCloseClip, true, (), ()) \
    X(Pause, SigCorePause, OnPause, true, (), ()) \
    X(VtrPlay, SigCoreVtrPlay, OnVtrPlay, true, (), ()) \
    X(VtrRecord, SigCoreVtrRecord, OnVtrRecord, true, (), ()) \
    X(VtrStill, SigCoreVtrStill, OnVtrStill, true, (), ()) \
    X(VtrBackward, SigCoreVtrBackward, OnVtrBackward, true, (), ()) \
    X(VtrForward, SigCoreVtrForward, OnVtrForward, true, (), ()) \
    X(VtrEject, SigCoreVtrEject, OnVtrEject, true, (), ()) \
    X(VtrStandbyOn, SigCoreVtrStandbyOn, OnVtrStandbyOn, true, (bool on), (on)) \
    X(VtrInOutPoint, SigCoreVtrInOutPoint, OnVtrInOutPoint, true, (int in, int out), (in, out)) \
    X(SetFrameReplaceMode, SigCoreSetFrameReplaceMode, OnSetFrameReplaceMode, false, (bool on), (on)) \
    X(SetSelectedPlaylistClip, SigCoreSetSelectedPlaylistClip, OnSetSelectedPlaylistClip, false, (int index, bool selected), (index, selected)) \
    X(SetSelectedPlaylistClips, SigCoreSetSelectedPlaylistClips, OnSetSelectedPlaylistClips, false, (const bc::Playlist::SelectionList& selection), (selection)) \
    X(SelectAllPlaylistClips, SigCoreSelectAllPlaylistClips, OnSelectAllPlaylistClips, false, (), ()) \
    X(ClearPlaylistSelection, SigCoreClearPlaylistSelection, OnClearPlaylistSelection, false, (), ()) \
    X(SetThumbnailWidth, SigCoreSetThumbnailWidth, OnSetThumbnailWidth, false, (int width), (width)) \
    X(GotoTc, SigCoreGotoTc, OnGotoTc, false, (int timecode), (timecode)) \
    X(GotoBegin, SigCoreGotoBegin, OnGotoBegin, false, (), ()) \
    X(GotoEnd, SigCoreGotoEnd, OnGotoEnd, false, (), ()) \
    X(GotoIn, SigCoreGotoIn, OnGotoIn, false, (), ()) \
    X(GotoOut, SigCoreGotoOut, OnGotoOut, false, (), ()) \
    X(EnterScrubbing, SigCoreEnterScrubbing, OnEnterScrubbing, false, (), ()) \
    X(LeaveScrubbing, SigCoreLeaveScrubbing, OnLeaveScrubbing, false, (int position), (position)) \
    X(VtrGoto, SigCoreVtrGoto, OnVtrGoto, false, (int frame), (frame)) \
    X(VtrMoveto, SigCoreVtrMoveto, OnVtrMoveto, false, (int frame), (frame)) \
    X(CheckPath, SigCoreCheckPath, OnCheckPath, false, (const QString& path), (path)) \
    X(Create, SigCoreCreate, OnCreateClip, true, (const bc::ClipParameter& clip, const bc::RecordSettings& settings, int startTimecode, OmekTcType tcType), (clip, settings, startTimecode, tcType)) \
    X(SetS3DMode, SigCoreChangeS3DMode, OnChangeS3DMode, true, (bc::OmekConnection::S3DMode mode), (mode)) \
    X(SetTilePosition, SigCoreChangeTilePosition, OnChangeTilePosition, true, (bc::OmekConnection::eTilePosition position), (position)) \
    X(SetSelectedPlaylistClipsOffline, SigSetSelectedPlaylistClipsOffline, OnSetSelectedPlaylistClipsOffline, false, (), ()) \
    X(AdjustPlaylistClipsTc, SigAdjustPlaylistClipsTc, OnAdjustPlaylistClipsTc, false, (int inDelta, int outDelta, bool selectedOnly), (inDelta, outDelta, selectedOnly)) \
    X(ResetPlaylistClipsSpeed, SigResetPlaylistClipsSpeed, OnResetPlaylistClipsSpeed, false, (), ()) \
    X(SetInOutPoint, SigCoreSetInOutPoint, OnSetInOutPoint, false, (int in, int out, bool flag), (in, out, flag))

#define BC_CLIENT_WORKER_SIGNALS(X) \
    X(SigCoreConnect, OnConnect, (QString address, bool kickOut, bool headless, QDomElement project), (address, kickOut, headless, project)) \
    X(SigCoreDisconnect, OnDisconnect, (), ()) \
    X(SigCoreNotifyIdle, OnNotifyIdle, (), ()) \
    X(SigCoreChangeMode, OnChangeMode, (uint mode), (mode)) \
    X(SigCoreSetSpeed, OnSetSpeed, (double speed), (speed)) \
    X(SigCoreSetShuttle, OnSetShuttle, (bool shuttle), (shuttle)) \
    X(SigCoreGoto, OnGoto, (int frame), (frame)) \
    X(SigCoreFrameForward, OnFrameForward, (int frames), (frames)) \
    X(SigCoreFrameBackward, OnFrameBackward, (int frames), (frames)) \
    X(SigCoreFieldForward, OnFieldForward, (), ()) \
    X(SigCoreFieldBackward, OnFieldBackward, (), ()) \
    X(SigCoreVtrStep, OnVtrStep, (double step), (step)) \
    X(SigCoreVtrJog, OnVtrJog, (double speed), (speed)) \
    X(SigCoreVtrShuttle, OnVtrShuttle, (double speed), (speed)) \
    X(SigCoreResetDrops, OnResetDrops, (), ()) \
    X(SigCoreSetProtocol, OnSetProtocol, (int protocol, QString text), (protocol, text)) \
    X(SigCoreOpen, OnOpenClip, (bc::ClipParameter clip), (clip)) \
    X(SigCoreSetPlayoutClip, OnSetPlayoutClip, (bc::ClipParameter clip), (clip)) \
    X(SigCoreSetRecordClip, OnSetRecordClip, (bc::ClipParameter clip), (clip)) \
    X(SigCoreSetTranscodeClip, OnSetTranscodeClip, (bc::ClipParameter clip), (clip)) \
    X(Signal_OnConfig, Slot_OnConfig, (cms::ConfigJobProxy config), (config)) \
    X(Signal_OnBrowsedTo, Slot_OnBrowsedTo, (cms::Content content, QString peer, QString path, bool flag), (content, peer, path, flag))

// The declarations for the client's class body: a command's forwarder and
// signal, and a signal of the second list.
#define BC_CLIENT_COMMAND_FORWARDER(command, signal, slot, busy, params, args) void command params;
#define BC_CLIENT_COMMAND_SIGNAL(command, signal, slot, busy, params, args) void signal params;
#define BC_CLIENT_WORKER_SIGNAL(signal, slot, params, args) void signal params;
