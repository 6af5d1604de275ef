// The channel's commands from its client to its worker, and the worker's
// notices back, each written once here. The worker declares its slots and
// its notices (ChannelNotices.h) from these lists, the channel client its
// command slots, its signals and the connects between the two
// (ClientInterface::WireCore).
//
// The commands:
//
//   X(command, signal, worker slot, busy, (parameters), (arguments), slot)
//
// From the list come the client's public slot `command`, its signal, the
// queued connect of that signal to the worker's slot and the worker's slot
// declaration. A busy command counts one more busy command in flight,
// sends the command and then the idle notice, which the worker answers
// once it has run the command; the others only send it. Parameter types
// are written as the queued signal carries them (registered names, by
// value or by const reference). The last column is the worker slot's own
// parameter list: SAME for the signal's, or OWN((parameters)) where the
// slot takes other types or has defaults. A new command is one line here
// and the body of its worker slot.
//
// The second list holds the other signals to the worker:
//
//   X(signal, worker slot, (parameters), (arguments), slot)
//
// Their signal, connect and slot declaration come from the list; what
// sends them is written out, because it does more than forward: coalesced
// gotos, mode words, speeds, the VTR steps, connect and disconnect, the
// documents' clips, the content system's answers.
//
// The worker's notices to the client, in two lists:
//
//   X(signal, (parameters), client target, relay)
//
// A notice of the first list tells of a change of the channel's state: the
// worker publishes its snapshot before any receiver hears it, so that
// whoever reads the channel on the notice reads the state it tells of. The
// second list holds the figures of a tick (positions, timecodes, drops,
// storage, VTR and VDCP reports): they carry what they tell and change
// nothing the snapshot holds, and the poll publishes once at its end.
// BC_CHANNEL_NOTICES is both lists.
//
// From the lists come the worker's signal (of ChannelNotices), the connect
// of it to the client's target and, where the target is a signal of the
// client's own, that signal's declaration (same parameters). The relay is SIGNAL or
// SLOT (a private slot of the client, written out), with _DIRECT or
// _QUEUED appended where the connection is not the default one, or
// INHERITED for a signal the client has from its base class. The notices
// whose relay does more than forward (the audio peaks, the overloaded
// record notices) and those the client does not take are written out.
#pragma once

#define BC_CLIENT_COMMANDS(X) \
    X(ChangeCoreSettings, SigCoreChangeCoreSettings, OnChangeCoreSettings, true, (const bc::CoreSettings& settings), (settings), OWN((const bc::CoreSettings& settings, bool initialSetup = false))) \
    X(ChangeStorageCapacitySettings, SigCoreChangeStorageCapacitySettings, OnChangeStorageCapacitySettings, true, (const bc::StorageCapacitySettings& settings), (settings), SAME) \
    X(ChangeFileFormatOptionsSettings, SigCoreChangeFileFormatOptionsSettings, OnChangeFileFormatOptionsSettings, true, (const bc::FileFormatOptionsSettings& settings), (settings), SAME) \
    X(SetUserInfo, SigCoreSetUserInfo, OnSetUserInfo, true, (const QString& user, const QString& address), (user, address), SAME) \
    X(SetPlaylist, SigCoreSetPlaylist, OnSetPlaylist, true, (const bc::Playlist& playlist), (playlist), SAME) \
    X(ChangeInputSettings, SigCoreChangeInputSettings, OnChangeInputSettings, true, (const bc::ChannelSettings& s), (s), OWN((const bc::ChannelSettings& input, bool restartEngine = false))) \
    X(ChangeOutputSettings, SigCoreChangeOutputSettings, OnChangeOutputSettings, true, (const bc::ChannelSettings& s), (s), OWN((const bc::ChannelSettings& output, bool restartEngine = false))) \
    X(ChangeVtrSettings, SigCoreChangeVtrSettings, OnChangeVtrSettings, true, (const bc::VtrSettings& s), (s), OWN((const bc::VtrSettings& settings, bool restartEngine = false))) \
    X(ChangeVDCPSettings, SigCoreChangeVDCPSettings, OnChangeVDCPSettings, true, (const bc::VDCPSettings& s), (s), OWN((const bc::VDCPSettings& settings, bool restartEngine = false))) \
    X(ChangeMOSSettings, SigCoreChangeMOSSettings, OnChangeMOSSettings, true, (const bc::MOSSettings& s), (s), SAME) \
    X(ChangeProxySettings, SigCoreChangeProxySettings, OnChangeProxySettings, true, (const bc::ProxySettings& s), (s), OWN((const bc::ProxySettings& settings, bool restartEngine = false))) \
    X(ChangeIngestSettings, SigCoreChangeIngestSettings, OnChangeIngestSettings, true, (const bc::IngestSettings& s), (s), OWN((const bc::IngestSettings& settings, bool restartEngine = false))) \
    X(ChangePlayoutSettings, SigCoreChangePlayoutSettings, OnChangePlayoutSettings, true, (const bc::PlayoutSettings& s), (s), OWN((const bc::PlayoutSettings& settings, bool restartEngine = false))) \
    X(ChangeTransformSettings, SigCoreChangeTransformSettings, OnChangeTransformSettings, true, (const bc::TransformSettings& s), (s), OWN((const bc::TransformSettings& settings, bool restartEngine = false))) \
    X(ChangeInOutSettings, SigCoreChangeInOutSettings, OnChangeInOutSettings, true, (const bc::InOutSettings& s), (s), OWN((const bc::InOutSettings& settings, bool restartEngine = false))) \
    X(ChangeStillSettings, SigCoreChangeStillSettings, OnChangeStillSettings, true, (const bc::StillSettings& s), (s), OWN((const bc::StillSettings& settings, bool restartEngine = false))) \
    X(ChangeGangSettings, SigCoreChangeGangSettings, OnChangeGangSettings, true, (const bc::GangSettings& s), (s), OWN((const bc::GangSettings& settings, bool restartEngine = false))) \
    X(ChangeZoomSettings, SigCoreChangeZoomSettings, OnChangeZoomSettings, true, (const bc::ZoomSettings& s), (s), SAME) \
    X(ChangeExtMetadataSettings, SigCoreChangeExtMetadataSettings, OnChangeExtMetadataSettings, true, (const bc::ExtMetadataSettings& s), (s), SAME) \
    X(ChangeNamePathOptionsSettings, SigCoreChangeNamePathOptionsSettings, OnChangeNamePathOptionsSettings, true, (const bc::NamePathOptionsSettings& s), (s), SAME) \
    X(ChangeCodecConfigMPEG2, SigCoreChangeCodecConfigMPEG2, OnChangeCodecConfigMPEG2, true, (const QemCore::CodecConfigMPEG2& c), (c), SAME) \
    X(ChangeCodecConfigJPEG2000, SigCoreChangeCodecConfigJPEG2000, OnChangeCodecConfigJPEG2000, true, (const QemCore::CodecConfigJPEG2000& c), (c), SAME) \
    X(ChangeCodecConfigH264, SigCoreChangeCodecConfigH264, OnChangeCodecConfigH264, true, (const QemCore::CodecConfigH264& c), (c), SAME) \
    X(ChangeCodecConfigMOV, SigCoreChangeCodecConfigMOV, OnChangeCodecConfigMOV, true, (const QemCore::CodecConfigMOV& c), (c), SAME) \
    X(ChangeCodecConfigAS11, SigCoreChangeCodecConfigAS11, OnChangeCodecConfigAS11, true, (const QemCore::CodecConfigAS11& c), (c), SAME) \
    X(SetChannelName, SigCoreSetChannelName, OnSetChannelName, true, (const QString& name), (name), SAME) \
    X(SetGroupInfo, SigCoreSetGroupInfo, OnSetGroupInfo, true, (const QemCore::ChannelStateGroupInfo& info), (info), SAME) \
    X(AutoDetect, SigCoreAutoDetect, OnAutoDetectRaster, true, (), (), SAME) \
    X(OpenTranscode, SigCoreOpenTranscode, OnOpenTranscode, true, (const bc::ClipParameter& clip, const bc::RecordSettings& settings), (clip, settings), SAME) \
    X(DeleteAllPlaylistClips, SigCoreDeleteAllPlaylistClips, OnDeleteAllPlaylistClips, true, (), (), SAME) \
    X(ChangeSyncSettings, SigCoreChangeSyncSettings, OnChangeSyncSettings, true, (const bc::SyncSettings& s), (s), OWN((const bc::SyncSettings& settings, bool restartEngine = false))) \
    X(ChangeDescriptiveMetadata, SigCoreChangeDescriptiveMetadata, OnChangeDescriptiveMetadata, true, (const bc::ClipParameter::MetadataMap& metadata), (metadata), SAME) \
    X(AbortRecord, SigCoreAbortRecord, OnAbortRecord, true, (), (), SAME) \
    X(UpdateSelectedPlaylistClips, SigCoreUpdateSelectedPlaylistClips, OnUpdateSelectedPlaylistClips, true, (), (), SAME) \
    X(DeleteSelectedPlaylistClips, SigCoreDeleteSelectedPlaylistClips, OnDeleteSelectedPlaylistClips, true, (), (), SAME) \
    X(SortPlaylist, SigCoreSortPlaylist, OnSortPlaylist, true, (const bc::Playlist::ValueType& column, bool ascending), (column, ascending), OWN((bc::Playlist::ValueType key, bool ascending = true))) \
    X(InsertClipToPlaylist, SigCoreInsertClipToPlaylist, OnInsertClipToPlaylist, true, (const bc::ClipParameter& clip, int index), (clip, index), SAME) \
    X(InsertClipsToPlaylist, SigCoreInsertClipsToPlaylist, OnInsertClipsToPlaylist, true, (const QStringList& files, int index), (files, index), SAME) \
    X(InsertClipsToPlaylistPos, SigCoreInsertClipsToPlaylistPos, OnInsertClipsToPlaylistPos, true, (const QStringList& files, int position), (files, position), SAME) \
    X(UpdatePlaylistClip, SigCoreUpdatePlaylistClip, OnUpdatePlaylistClip, true, (int index, const bc::ClipParameter& clip), (index, clip), SAME) \
    X(SetCurrentPlaylistClip, SigCoreSetCurrentPlaylistClip, OnSetCurrentPlaylistClip, true, (int index, int position), (index, position), OWN((int index, int offset = 0))) \
    X(LinkPlaylistItems, SigCoreLinkPlaylistItems, OnLinkPlaylistItems, true, (int first, int second), (first, second), SAME) \
    X(UnlinkPlaylistItems, SigCoreUnlinkPlaylistItems, OnUnlinkPlaylistItems, true, (int index), (index), SAME) \
    X(LoadPlaylistItemIntoPlayer, SigCoreLoadPlaylistItemIntoPlayer, OnLoadPlaylistItemIntoPlayer, true, (int index), (index), SAME) \
    X(ExportSelectedPlaylistClipsToMultipleMetaClips, SigCoreExportSelectedPlaylistClipsToMultipleMetaClips, OnExportSelectedPlaylistClipsToMultipleMetaClips, true, (const QString& folder), (folder), SAME) \
    X(ExportSelectedPlaylistClipsToSingleMetaClip, SigCoreExportSelectedPlaylistClipsToSingleMetaClip, OnExportSelectedPlaylistClipsToSingleMetaClip, true, (const QString& file), (file), SAME) \
    X(Play, SigCorePlay, OnStartPlay, true, (), (), SAME) \
    X(PlayBackwards, SigCorePlayBackwards, OnStartPlayBackwards, true, (), (), SAME) \
    X(Record, SigCoreRecord, OnStartRecord, true, (), (), SAME) \
    X(Transcode, SigCoreTranscode, OnStartTranscode, true, (), (), SAME) \
    X(AutoEdit, SigCoreAutoEdit, OnAutoEdit, true, (), (), SAME) \
    X(Stop, SigCoreStop, OnAbortPressed, true, (), (), SAME) \
    X(SetTcOffset, SigCoreSetTcOffset, OnSetTcOffset, true, (int offset), (offset), SAME) \
    X(VtrAutoEdit, SigCoreVtrAutoEdit, OnVtrAutoEdit, true, (), (), SAME) \
    X(VtrStop, SigCoreVtrStop, OnVtrStop, true, (), (), SAME) \
    X(SetFlowMode, SigCoreSetFlowMode, OnSetFlowMode, false, (bool on), (on), SAME) \
    X(Close, SigCoreClose, OnCloseClip, true, (), (), SAME) \
    X(Pause, SigCorePause, OnPause, true, (), (), SAME) \
    X(VtrPlay, SigCoreVtrPlay, OnVtrPlay, true, (), (), SAME) \
    X(VtrRecord, SigCoreVtrRecord, OnVtrRecord, true, (), (), SAME) \
    X(VtrStill, SigCoreVtrStill, OnVtrStill, true, (), (), SAME) \
    X(VtrBackward, SigCoreVtrBackward, OnVtrBackward, true, (), (), SAME) \
    X(VtrForward, SigCoreVtrForward, OnVtrForward, true, (), (), SAME) \
    X(VtrEject, SigCoreVtrEject, OnVtrEject, true, (), (), SAME) \
    X(VtrStandbyOn, SigCoreVtrStandbyOn, OnVtrStandbyOn, true, (bool on), (on), SAME) \
    X(VtrInOutPoint, SigCoreVtrInOutPoint, OnVtrInOutPoint, true, (int in, int out), (in, out), SAME) \
    X(SetFrameReplaceMode, SigCoreSetFrameReplaceMode, OnSetFrameReplaceMode, false, (bool on), (on), SAME) \
    X(SetSelectedPlaylistClip, SigCoreSetSelectedPlaylistClip, OnSetSelectedPlaylistClip, false, (int index, bool selected), (index, selected), SAME) \
    X(SetSelectedPlaylistClips, SigCoreSetSelectedPlaylistClips, OnSetSelectedPlaylistClips, false, (const bc::Playlist::SelectionList& selection), (selection), SAME) \
    X(SelectAllPlaylistClips, SigCoreSelectAllPlaylistClips, OnSelectAllPlaylistClips, false, (), (), SAME) \
    X(ClearPlaylistSelection, SigCoreClearPlaylistSelection, OnClearPlaylistSelection, false, (), (), SAME) \
    X(SetThumbnailWidth, SigCoreSetThumbnailWidth, OnSetThumbnailWidth, false, (int width), (width), SAME) \
    X(GotoTc, SigCoreGotoTc, OnGotoTc, false, (int timecode), (timecode), SAME) \
    X(GotoBegin, SigCoreGotoBegin, OnGotoBegin, false, (), (), SAME) \
    X(GotoEnd, SigCoreGotoEnd, OnGotoEnd, false, (), (), SAME) \
    X(GotoIn, SigCoreGotoIn, OnGotoIn, false, (), (), SAME) \
    X(GotoOut, SigCoreGotoOut, OnGotoOut, false, (), (), SAME) \
    X(EnterScrubbing, SigCoreEnterScrubbing, OnEnterScrubbing, false, (), (), SAME) \
    X(LeaveScrubbing, SigCoreLeaveScrubbing, OnLeaveScrubbing, false, (int position), (position), SAME) \
    X(VtrGoto, SigCoreVtrGoto, OnVtrGoto, false, (int frame), (frame), SAME) \
    X(VtrMoveto, SigCoreVtrMoveto, OnVtrMoveto, false, (int frame), (frame), SAME) \
    X(CheckPath, SigCoreCheckPath, OnCheckPath, false, (const QString& path), (path), SAME) \
    X(Create, SigCoreCreate, OnCreateClip, true, (const bc::ClipParameter& clip, const bc::RecordSettings& settings, int startTimecode, OmekTcType tcType), (clip, settings, startTimecode, tcType), OWN((const bc::ClipParameter& clip, const bc::RecordSettings& settings, int index = -1, OmekTcType tcType = OmekTcType(6)))) \
    X(SetS3DMode, SigCoreChangeS3DMode, OnChangeS3DMode, true, (bc::OmekConnection::S3DMode mode), (mode), SAME) \
    X(SetTilePosition, SigCoreChangeTilePosition, OnChangeTilePosition, true, (bc::OmekConnection::eTilePosition position), (position), SAME) \
    X(SetSelectedPlaylistClipsOffline, SigSetSelectedPlaylistClipsOffline, OnSetSelectedPlaylistClipsOffline, false, (), (), SAME) \
    X(AdjustPlaylistClipsTc, SigAdjustPlaylistClipsTc, OnAdjustPlaylistClipsTc, false, (int inDelta, int outDelta, bool selectedOnly), (inDelta, outDelta, selectedOnly), SAME) \
    X(ResetPlaylistClipsSpeed, SigResetPlaylistClipsSpeed, OnResetPlaylistClipsSpeed, false, (), (), SAME) \
    X(SetInOutPoint, SigCoreSetInOutPoint, OnSetInOutPoint, false, (int in, int out, bool flag), (in, out, flag), OWN((int in, int out, bool internalTc = false)))

#define BC_CLIENT_WORKER_SIGNALS(X) \
    X(SigCoreConnect, OnConnect, (QString address, bool kickOut, bool headless, QDomElement project), (address, kickOut, headless, project), OWN((const QString& address, bool kickOut = false, bool headless = false, const QDomElement& project = QDomElement()))) \
    X(SigCoreDisconnect, OnDisconnect, (), (), SAME) \
    X(SigCoreNotifyIdle, OnNotifyIdle, (), (), SAME) \
    X(SigCoreChangeMode, OnChangeMode, (uint mode), (mode), OWN((uint mode, bool initialSetup = false, bool reloadClip = false))) \
    X(SigCoreSetSpeed, OnSetSpeed, (double speed), (speed), SAME) \
    X(SigCoreSetShuttle, OnSetShuttle, (bool shuttle), (shuttle), SAME) \
    X(SigCoreGoto, OnGoto, (int frame), (frame), SAME) \
    X(SigCoreFrameForward, OnFrameForward, (int frames), (frames), SAME) \
    X(SigCoreFrameBackward, OnFrameBackward, (int frames), (frames), SAME) \
    X(SigCoreFieldForward, OnFieldForward, (), (), SAME) \
    X(SigCoreFieldBackward, OnFieldBackward, (), (), SAME) \
    X(SigCoreVtrStep, OnVtrStep, (double step), (step), SAME) \
    X(SigCoreVtrJog, OnVtrJog, (double speed), (speed), SAME) \
    X(SigCoreVtrShuttle, OnVtrShuttle, (double speed), (speed), SAME) \
    X(SigCoreResetDrops, OnResetDrops, (), (), SAME) \
    X(SigCoreSetProtocol, OnSetProtocol, (int protocol, QString text), (protocol, text), OWN((int protocol, const QString& text = QString()))) \
    X(SigCoreOpen, OnOpenClip, (bc::ClipParameter clip), (clip), OWN((const bc::ClipParameter& clip))) \
    X(SigCoreSetPlayoutClip, OnSetPlayoutClip, (bc::ClipParameter clip), (clip), OWN((const bc::ClipParameter& clip))) \
    X(SigCoreSetRecordClip, OnSetRecordClip, (bc::ClipParameter clip), (clip), OWN((const bc::ClipParameter& clip))) \
    X(SigCoreSetTranscodeClip, OnSetTranscodeClip, (bc::ClipParameter clip), (clip), OWN((const bc::ClipParameter& clip))) \
    X(Signal_OnConfig, Slot_OnConfig, (cms::ConfigJobProxy config), (config), OWN((const cms::ConfigJobProxy& config))) \
    X(Signal_OnBrowsedTo, Slot_OnBrowsedTo, (cms::Content content, QString peer, QString path, bool flag), (content, peer, path, flag), OWN((const cms::Content& content, const QString& peer, const QString& path, bool error)))

#define BC_CHANNEL_STATE_NOTICES(X) \
    X(SigConnected, (QString address, bool engineReady, QDomElement project), SigConnected, SIGNAL) \
    X(SigDisconnected, (QString url), SigDisconnected, SIGNAL) \
    X(SigLostServerConnection, (QString url), SigLostServerConnection, SIGNAL_QUEUED) \
    X(SigModeChanged, (), SigModeChanged, SIGNAL) \
    X(SigZombie, (QDomElement project), SigZombie, SIGNAL) \
    X(SigCoreSettingsChangedDone, (), OnCoreSettingsChangedDone, SLOT) \
    X(SigInputSettingsChanged, (bc::ChannelSettings settings), OnInputSettingsChanged, SLOT) \
    X(SigOutputSettingsChanged, (bc::ChannelSettings settings), OnOutputSettingsChanged, SLOT) \
    X(SigAspectRatio, (double aspect), SigAspectRatio, SIGNAL) \
    X(SigLostPreset, (), OnCoreLostPreset, SLOT) \
    X(SigClipChanged, (), OnClipChanged, SLOT) \
    X(SigPlaylistChanged, (), SigPlaylistChanged, SIGNAL_DIRECT) \
    X(SigState, (), SigState, SIGNAL) \
    X(SigSyncLocked, (), SigSyncLocked, SIGNAL) \
    X(SigRasterDetected, (int raster), SigRasterDetected, SIGNAL_DIRECT) \
    X(SigMOSSettingsChanged, (bc::MOSSettings settings), OnMOSSettingsChanged, SLOT) \
    X(SigVtrTapeRemoved, (), SigVtrTapeRemoved, SIGNAL) \
    X(SigVtrTapeInserted, (), SigVtrTapeInserted, SIGNAL) \
    X(SigVtrCommandDone, (), OnVtrCommandDone, SLOT) \
    X(SigVtrStepDone, (), OnVtrStepDone, SLOT) \
    X(SigMessage, (QemCore::MessageDialogHelper message), SigMessage, SIGNAL) \
    X(SigIdle, (), OnCoreIdle, SLOT_DIRECT) \
    X(SigBusy, (), OnCoreBusy, SLOT_DIRECT) \
    X(SigPlaylistItemsFailed, (QStringList failed), SigPlaylistItemsFailed, SIGNAL) \
    X(SigExportToMetaClipsFailed, (QStringList failed), SigExportToMetaClipsFailed, SIGNAL) \
    X(SigInsertTape, (QString reel), SigInsertTape, SIGNAL) \
    X(SigPlayoutClipChanged, (), SigPlayoutClipChanged, SIGNAL) \
    X(SigRecordClipChanged, (), SigRecordClipChanged, SIGNAL) \
    X(SigTranscodeClipChanged, (), SigTranscodeClipChanged, INHERITED) \
    X(SigTranscodeFinished, (QString text), SigTranscodeFinished, SIGNAL) \
    X(SigGotoDone, (int position), OnGotoDone, SLOT) \
    X(SigSetSpeedDone, (double speed), OnSetSpeedDone, SLOT)

#define BC_CHANNEL_FIGURE_NOTICES(X) \
    X(SigFramesDropped, (int count), SigDropped, SIGNAL) \
    X(SigAncDropped, (int count), SigAncDropped, SIGNAL) \
    X(SigResetDrops, (), SigResetDrops, SIGNAL) \
    X(SigPosition, (int position), SigPosition, SIGNAL) \
    X(SigTimecode, (int timecode, int flags), SigTimecode, SIGNAL) \
    X(SigDiskCapacity, (long long used, long long free), SigDiskCapacity, SIGNAL) \
    X(SigVdcpInfo, (QString info), SigVdcpInfo, SIGNAL) \
    X(SigVtrStatus, (), SigVtrStatus, SIGNAL) \
    X(SigVtrPosition, (int position, int flags), SigVtrPosition, SIGNAL) \
    X(SigAudioDropped, (long long count), SigAudioDropped, SIGNAL) \
    X(SigMultiDestDropped, (std::map<std::string, long long> drops), SigMultiDestDropped, SIGNAL)

#define BC_CHANNEL_NOTICES(X) BC_CHANNEL_STATE_NOTICES(X) BC_CHANNEL_FIGURE_NOTICES(X)

// The worker slot's parameter list of a list entry: the signal's (SAME) or
// its own (OWN), the signal's then dropped.
#define BC_WORKER_SLOT_PARAMS_SAME(...) (__VA_ARGS__)
#define BC_WORKER_SLOT_PARAMS_OWN(own) own BC_WORKER_SLOT_PARAMS_DROP
#define BC_WORKER_SLOT_PARAMS_DROP(...)

// The declarations for the worker's class body: the slot of a command or of
// a signal of the second list, and a notice.
#define BC_WORKER_COMMAND_SLOT(command, signal, slot, busy, params, args, own) \
    void slot BC_WORKER_SLOT_PARAMS_##own params;
#define BC_WORKER_SIGNAL_SLOT(signal, slot, params, args, own) void slot BC_WORKER_SLOT_PARAMS_##own params;
#define BC_WORKER_NOTICE(signal, params, target, relay) void signal params;

// The declarations for the client's class body: a command's forwarder and
// signal, a signal of the second list, and the relay signal of a notice
// (none where the relay is a slot or an inherited signal).
#define BC_CLIENT_COMMAND_FORWARDER(command, signal, slot, busy, params, args, own) void command params;
#define BC_CLIENT_COMMAND_SIGNAL(command, signal, slot, busy, params, args, own) void signal params;
#define BC_CLIENT_WORKER_SIGNAL(signal, slot, params, args, own) void signal params;
#define BC_CLIENT_NOTICE_RELAY(signal, params, target, relay) BC_CLIENT_NOTICE_RELAY_##relay(target, params)
#define BC_CLIENT_NOTICE_RELAY_SIGNAL(target, params) void target params;
#define BC_CLIENT_NOTICE_RELAY_SIGNAL_DIRECT(target, params) void target params;
#define BC_CLIENT_NOTICE_RELAY_SIGNAL_QUEUED(target, params) void target params;
#define BC_CLIENT_NOTICE_RELAY_SLOT(target, params)
#define BC_CLIENT_NOTICE_RELAY_SLOT_DIRECT(target, params)
#define BC_CLIENT_NOTICE_RELAY_INHERITED(target, params)

// The connection type of a notice's relay, as connect's last arguments.
#define BC_CHANNEL_NOTICE_CONNECTION_SIGNAL
#define BC_CHANNEL_NOTICE_CONNECTION_SIGNAL_DIRECT , Qt::DirectConnection
#define BC_CHANNEL_NOTICE_CONNECTION_SIGNAL_QUEUED , Qt::QueuedConnection
#define BC_CHANNEL_NOTICE_CONNECTION_SLOT
#define BC_CHANNEL_NOTICE_CONNECTION_SLOT_DIRECT , Qt::DirectConnection
#define BC_CHANNEL_NOTICE_CONNECTION_INHERITED
