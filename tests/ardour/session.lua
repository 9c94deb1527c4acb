-- One step of the Ardour session check, run by ardour7-lua on the Dummy backend. Two steps, each in a
-- process of its own (reloading a session in the process that closed one is not safe in Ardour 7):
--
--   ardour7-lua session.lua record DIR SECONDS TYPE ID NAME=VALUE...
--     makes session DIR with one stereo track, records SECONDS of the backend's silence onto it (the
--     caller puts its own audio into the recorded files afterwards), inserts the plug-in, sets the values
--     and saves;
--   ardour7-lua session.lua export DIR OUT.wav TYPE ID NAME=VALUE...
--     loads DIR, reports the values and the latency the plug-in came back with, and exports the
--     session range of the master bus to OUT.wav (32-bit float) through the export preset in export/.
--
-- TYPE is LV2 (ID its URI) or VST3 (ID its name). Every finding is printed as a line "KEY value..." for the
-- caller; a failed check prints "FAIL reason" and exits with status 1.

local EXPORT_PRESET = "6d1f3c1e-5a0b-4b4e-9a39-5f2b0c8a7e11" -- export/float-wav.preset, copied where Ardour looks
local SAMPLE_RATE = 48000
local TRACK = "Input"

-- Lines reach the caller as they are printed, even when Ardour goes down on the way out.
io.stdout:setvbuf("line")

local open_session = false

-- Ardour tears itself down at exit with the session it still has open, and may crash doing it; so the
-- session is closed first.
local function fail(why)
	print("FAIL " .. why)
	if open_session then close_session() end
	os.exit(1)
end

local function usage()
	print("usage: session.lua record DIR SECONDS TYPE ID NAME=VALUE... | export DIR OUT.wav TYPE ID NAME=VALUE...")
	os.exit(2)
end

local function plugin_type(name)
	local types = { LV2 = ARDOUR.PluginType.LV2, VST3 = ARDOUR.PluginType.VST3 }
	return types[name] or fail("unknown plug-in type " .. name .. " (LV2 or VST3)")
end

-- The settings as an ordered list, so they are applied and reported in the order given.
local function parse_settings(first)
	local settings = {}
	for i = first, #arg do
		local name, value = arg[i]:match("^(.-)=(.+)$")
		if not name then fail("a setting is NAME=VALUE, not " .. arg[i]) end
		settings[#settings + 1] = { name = name, value = tonumber(value) or fail("not a number: " .. arg[i]) }
	end
	return settings
end

local function session_paths(dir)
	local name = dir:match("([^/]+)/*$")
	return dir, name
end

local function start_engine()
	local backend = AudioEngine:set_backend("None (Dummy)", "", "")
	if not backend then fail("the Dummy backend is missing") end
	-- The recording is replaced by the caller, so silence does.
	backend:set_device_name("Silence")
	return backend
end

local function the_track(session)
	local route = session:route_by_name(TRACK)
	if route:isnil() then fail("the session has no track " .. TRACK) end
	return route
end

-- Ardour numbers a plug-in's control ports, inputs and outputs together; set_processor_param and
-- get_processor_param take that number, so it is counted here the same way.
local function control_index(plugin, name)
	local n = 0
	for port = 0, plugin:parameter_count() - 1 do
		if plugin:parameter_is_control(port) then
			if plugin:parameter_is_input(port) and plugin:parameter_label(port):upper() == name:upper() then
				return n
			end
			n = n + 1
		end
	end
	fail("the plug-in has no input parameter named " .. name)
end

local function the_insert(route)
	local proc = route:nth_plugin(0)
	if proc:isnil() then fail("the track holds no plug-in") end
	return proc, proc:to_insert():plugin(0)
end

local function report_values(proc, plugin, settings)
	for _, s in ipairs(settings) do
		local value = ARDOUR.LuaAPI.get_processor_param(proc, control_index(plugin, s.name), true)
		print(string.format("PARAM %s=%.9g", s.name, value))
	end
end

-- The insert's latency is what the plug-in reported; the route's is what Ardour compensates for the track.
local function report_latency(route, proc)
	print("LATENCY " .. proc:signal_latency())
	print("ROUTE_LATENCY " .. route:signal_latency())
end

local function record_input(session, route, seconds)
	local track = route:to_track()
	track:rec_enable_control():set_value(1, PBD.GroupControlDisposition.NoGroup)
	session:maybe_enable_record(false)
	session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
	ARDOUR.LuaAPI.usleep(math.floor(seconds * 1e6))
	session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
	ARDOUR.LuaAPI.usleep(500000)
	session:disable_record(false, false)
	track:rec_enable_control():set_value(0, PBD.GroupControlDisposition.NoGroup)
	-- From here on the track plays what is on disk, and only that reaches the plug-in.
	track:monitoring_control():set_value(ARDOUR.MonitorChoice.MonitorDisk, PBD.GroupControlDisposition.NoGroup)

	local regions = track:playlist():region_list()
	if regions:size() ~= 1 then
		local found = {}
		for r in regions:iter() do
			found[#found + 1] = r:name() .. " at " .. r:position():samples() .. " for " .. r:length():samples()
		end
		fail("recording left " .. regions:size() .. " regions, not one: " .. table.concat(found, ", "))
	end
	local region
	for r in regions:iter() do region = r:to_audioregion() end
	-- The region's fades would shape the caller's audio at both ends, which the plug-in alone must not.
	region:set_fade_in_active(false)
	region:set_fade_out_active(false)
	print("REGION_START " .. region:position():samples())
	print("REGION_LENGTH " .. region:length():samples())
	for i = 0, region:n_channels() - 1 do
		print("SOURCE " .. region:source(i):to_filesource():path())
	end
end

local function insert_plugin(session, route, type_name, id, settings)
	local proc = ARDOUR.LuaAPI.new_plugin(session, id, plugin_type(type_name), "")
	if proc:isnil() then fail("Ardour found no " .. type_name .. " plug-in " .. id) end
	if route:add_processor_by_index(proc, 0, nil, true) ~= 0 then fail("the track refused the plug-in") end
	local plugin = proc:to_insert():plugin(0)
	print("PLUGIN " .. plugin:name() .. " | " .. plugin:unique_id())
	for _, s in ipairs(settings) do
		if not ARDOUR.LuaAPI.set_processor_param(proc, control_index(plugin, s.name), s.value) then
			fail("Ardour refused " .. s.name .. "=" .. s.value)
		end
	end
	return proc, plugin
end

local function record_step(dir, seconds, type_name, id, settings)
	start_engine()
	local path, name = session_paths(dir)
	local session = create_session(path, name, SAMPLE_RATE)
	if not session then fail("could not create the session in " .. path) end
	open_session = true
	local tracks = session:new_audio_track(2, 2, nil, 1, TRACK, ARDOUR.PresentationInfo.max_order,
		ARDOUR.TrackMode.Normal, true, false)
	local route = tracks:front()
	record_input(session, route, seconds)
	local proc, plugin = insert_plugin(session, route, type_name, id, settings)
	ARDOUR.LuaAPI.usleep(200000) -- a few cycles, so the plug-in has run and its latency is settled
	report_values(proc, plugin, settings)
	report_latency(route, proc)
	session:save_state("", false, false, false, false, false)
	close_session()
end

local function export_master(session, out)
	local range = session:locations():session_range_location()
	if not range then fail("the session has no session range") end
	local folder, file = out:match("^(.*)/([^/]+)%.wav$")
	if not folder then fail("the export is named FOLDER/NAME.wav, not " .. out) end
	local export = session:simple_export()
	export:set_folder(folder)
	export:set_name(file)
	export:set_range(range:start():samples(), range:_end():samples())
	if not export:set_preset(EXPORT_PRESET) then fail("Ardour does not know the export preset " .. EXPORT_PRESET) end
	if not export:run_export() then fail("the export failed") end
	print("EXPORT_RANGE " .. range:start():samples() .. " " .. range:_end():samples())
end

local function export_step(dir, out, type_name, id, settings)
	local backend = start_engine()
	local path, name = session_paths(dir)
	local session = load_session(path, name)
	if not session then fail("could not load the session in " .. path) end
	open_session = true
	local route = the_track(session)
	local proc, plugin = the_insert(route)
	print("PLUGIN " .. plugin:name() .. " | " .. plugin:unique_id())
	if proc:to_insert():type() ~= plugin_type(type_name) then fail("the reloaded plug-in is not " .. type_name) end
	ARDOUR.LuaAPI.usleep(200000) -- the restored plug-in runs a few cycles before it is read
	report_values(proc, plugin, settings)
	report_latency(route, proc)
	print("PERIOD " .. backend:buffer_size())
	export_master(session, out)
	close_session()
end

local step = arg[1]
if step == "record" and #arg >= 5 then
	record_step(arg[2], tonumber(arg[3]) or usage(), arg[4], arg[5], parse_settings(6))
elseif step == "export" and #arg >= 5 then
	export_step(arg[2], arg[3], arg[4], arg[5], parse_settings(6))
else
	usage()
end
