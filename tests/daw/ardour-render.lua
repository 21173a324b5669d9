-- A session in Ardour's headless Lua interpreter (ardour7-lua) on the
-- "None (Dummy)" audio backend: records a test signal onto a stereo track,
-- exports it as it is, then inserts the plug-in, sets its parameters as a
-- user would and exports again through it.
--
-- Driven by the environment:
--   CORIEL_SESSION   folder for the session (created)
--   CORIEL_OUT       folder for the exports: dry/ and wet/, one WAV file each
--   CORIEL_PLUGIN    the plug-in's name, found through VST3_PATH
--   CORIEL_SET       optional: "Parameter Name=normalised value;..." to set
--   CORIEL_EXPORT    the id of the 32-bit float WAV export preset
-- Prints "latency N" (the session's worst route latency, which the plug-in's
-- reported latency sets) and "ok" at the end.

local function need(name)
	local value = os.getenv(name)
	assert(value and value ~= "", name .. " is not set")
	return value
end

local function export(name)
	local e = Session:simple_export()
	assert(e:set_preset(need("CORIEL_EXPORT")), "no export preset " .. need("CORIEL_EXPORT"))
	e:set_folder(need("CORIEL_OUT") .. "/" .. name)
	assert(e:run_export(), "export of " .. name .. " failed")
end

-- White noise from the dummy backend's inputs: a different signal in each
-- channel, full of every frequency.
local backend = AudioEngine:set_backend("None (Dummy)", "", "")
assert(backend, "no dummy backend")
backend:set_device_name("Gaussian White Noise")
assert(create_session(need("CORIEL_SESSION"), "coriel", 48000), "cannot create the session")

local track = Session:new_audio_track(2, 2, nil, 1, "Test", ARDOUR.PresentationInfo.max_order,
	ARDOUR.TrackMode.Normal, true):front()
assert(track, "cannot add a stereo track")

-- About a second of recording; the region is what both exports play.
track:rec_enable_control():set_value(1, PBD.GroupControlDisposition.NoGroup)
ARDOUR.LuaAPI.usleep(200000)
Session:maybe_enable_record(false)
Session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep(1200000)
Session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep(500000)
track:rec_enable_control():set_value(0, PBD.GroupControlDisposition.NoGroup)
Session:disable_record(false, false)
assert(track:playlist():region_list():size() == 1, "nothing was recorded")

-- From here on the track plays only its region: the inputs are cut off, so
-- the plug-in hears nothing but silence between the exports.
track:input():disconnect_all(nil)
track:monitoring_control():set_value(ARDOUR.MonitorChoice.MonitorDisk, PBD.GroupControlDisposition.NoGroup)

export("dry")

local plugin = ARDOUR.LuaAPI.new_plugin(Session, need("CORIEL_PLUGIN"), ARDOUR.PluginType.VST3, "")
assert(not plugin:isnil(), "Ardour found no VST3 named " .. need("CORIEL_PLUGIN"))
assert(track:add_processor_by_index(plugin, 0, nil, true) == 0, "cannot insert the plug-in")
local insert = plugin:to_insert()
local instance = insert:plugin(0)

-- Parameters by the names the plug-in gives them, as normalised values (a
-- VST3's own units in Ardour); each is read back once set.
for name, value in string.gmatch(os.getenv("CORIEL_SET") or "", "([^=;]+)=([^;]+)") do
	local found = false
	for n = 0, instance:parameter_count() - 1 do
		if instance:parameter_is_input(n) and instance:parameter_label(n) == name then
			assert(ARDOUR.LuaAPI.set_plugin_insert_param(insert, n, tonumber(value)), "cannot set " .. name)
			local now = ARDOUR.LuaAPI.get_plugin_insert_param(insert, n, true)
			print(string.format("%s = %.9g (asked %s)", name, now, value))
			found = true
		end
	end
	assert(found, "the plug-in has no parameter " .. name)
end

-- Let the plug-in settle (a circuit change fades over a few milliseconds).
ARDOUR.LuaAPI.usleep(500000)
print("latency " .. tostring(Session:worst_route_latency()))

export("wet")
print("ok")
close_session()
quit()
