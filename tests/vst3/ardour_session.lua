-- Ardour, headless, as a VST3 host: `create FOLDER` makes a session with one stereo track, puts the
-- plug-in on it, sets DRIVE and GATE through Ardour, rolls the transport for a second and saves;
-- `reload FOLDER` opens the saved session and prints what Ardour restored. Lines starting "vostral" are
-- what the calling script checks.
local mode, folder = arg[1], arg[2]
AudioEngine:set_backend("None (Dummy)", "", "")
AudioEngine:start(false)

local function report(proc)
  local insert = proc:to_insert()
  print(string.format("vostral plugin=%s latency=%d drive=%g gate=%g",
                      insert:plugin(0):name(), insert:signal_latency(),
                      ARDOUR.LuaAPI.get_processor_param(proc, 1, true),
                      ARDOUR.LuaAPI.get_processor_param(proc, 5, true)))
end

if mode == "create" then
  local s = create_session(folder, "vst3", 48000)
  assert(s, "no session")
  local track = s:new_audio_track(2, 2, nil, 1, "Vox", ARDOUR.PresentationInfo.max_order,
                                  ARDOUR.TrackMode.Normal, true):front()
  local proc = ARDOUR.LuaAPI.new_plugin(s, "Vostral", ARDOUR.PluginType.VST3, "")
  assert(not proc:isnil(), "Ardour did not make the plug-in")
  assert(track:add_processor_by_index(proc, 0, nil, true) == 0, "Ardour did not add the plug-in")
  ARDOUR.LuaAPI.set_processor_param(proc, 1, 30)  -- DRIVE
  ARDOUR.LuaAPI.set_processor_param(proc, 5, 1)   -- GATE
  s:goto_start(false)
  s:request_transport_speed(1.0, ARDOUR.TransportRequestSource.TRS_UI)
  ARDOUR.LuaAPI.usleep(1000000)
  s:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
  ARDOUR.LuaAPI.usleep(200000)
  report(proc)
  s:save_state("", false, false, false, false, false)
else
  local s = load_session(folder, "vst3")
  assert(s, "no session")
  local proc = s:route_by_name("Vox"):nth_plugin(0)
  assert(not proc:isnil(), "the saved session has no plug-in")
  report(proc)
end
close_session()
