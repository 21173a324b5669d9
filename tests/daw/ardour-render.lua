-- A session in Ardour's headless Lua interpreter (ardour7-lua) on the
-- "None (Dummy)" audio backend: records a test signal onto a stereo track,
-- exports it as it is, then inserts the plug-in, sets its parameters as a
-- user would and exports again through it.
--
-- CORIEL_STAGE picks what a run does:
--   render   (the default) all of the above in one run;
--   save     all but the export through the plug-in: the session is saved,
--            the plug-in's state in it as the plug-in gave it;
--   restore  loads that saved session, as a user reopens a project, and
--            exports through the plug-in as the session restored it.
--
-- Driven by the environment:
--   CORIEL_SESSION   folder for the session (created; loaded to restore)
--   CORIEL_OUT       folder for the exports: dry/ and wet/, one WAV file each
--   CORIEL_PLUGIN    the plug-in's name, found through VST3_PATH or LV2_PATH
--   CORIEL_FORMAT    optional: "LV2" for the LV2 plug-in; the VST3 otherwise
--   CORIEL_SET       optional: "Parameter Name=value;..." to set, a VST3's
--                    normalised, an LV2's control port's in its own range
--   CORIEL_AUTOMATE  optional: "Parameter Name=from>to@seconds": the
--                    parameter automated, at from until that time into the
--                    recording, at to after it
--   CORIEL_PRESETS   optional: "label;label;...": the plug-in's presets of
--                    those names, each loaded in turn through Ardour's preset
--                    interface, as a user picks one from its menu; with the
--                    render stage, an export through each (wet-1, wet-2, ...)
--                    in place of the one export, with the save stage, the
--                    session is saved with the last one loaded
--   CORIEL_EXPORT    the id of the 32-bit float WAV export preset
-- Prints "latency N" (the session's worst route latency, which the plug-in's
-- reported latency sets) after an export through the plug-in, "preset NAME
-- loaded" once a preset load has returned, and "ok" at the end.

local function need(name)
	local value = os.getenv(name)
	assert(value and value ~= "", name .. " is not set")
	return value
end

local stage = os.getenv("CORIEL_STAGE") or "render"
assert(stage == "render" or stage == "save" or stage == "restore", "no stage " .. stage)

local function export(name)
	local e = Session:simple_export()
	assert(e:set_preset(need("CORIEL_EXPORT")), "no export preset " .. need("CORIEL_EXPORT"))
	e:set_folder(need("CORIEL_OUT") .. "/" .. name)
	assert(e:run_export(), "export of " .. name .. " failed")
end

local function exportThroughPlugin(name)
	-- Let the plug-in settle (a circuit change fades over a few milliseconds).
	ARDOUR.LuaAPI.usleep(500000)
	print("latency " .. tostring(Session:worst_route_latency()))
	export(name or "wet")
end

local format = ARDOUR.PluginType.VST3
if os.getenv("CORIEL_FORMAT") == "LV2" then
	format = ARDOUR.PluginType.LV2
end

local presets = {}
for label in string.gmatch(os.getenv("CORIEL_PRESETS") or "", "[^;]+") do
	table.insert(presets, label)
end

local function loadPreset(instance, label)
	local preset = instance:preset_by_label(label)
	assert(preset and preset.valid, "the plug-in has no preset " .. label)
	assert(instance:load_preset(preset), "cannot load the preset " .. label)
	print("preset " .. label .. " loaded")
end

local function record()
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

	local plugin = ARDOUR.LuaAPI.new_plugin(Session, need("CORIEL_PLUGIN"), format, "")
	assert(not plugin:isnil(), "Ardour found no " .. (os.getenv("CORIEL_FORMAT") or "VST3") .. " named " .. need("CORIEL_PLUGIN"))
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

	-- Automation, as a user draws it: a step between two points, played back.
	for name, from, to, seconds in string.gmatch(os.getenv("CORIEL_AUTOMATE") or "", "([^=;]+)=([^>]+)>([^@]+)@([^;]+)") do
		local control = -1
		for j = 0, instance:parameter_count() - 1 do
			if instance:parameter_is_control(j) and instance:parameter_is_input(j) and instance:parameter_label(j) == name then
				control = j
			end
		end
		assert(control >= 0, "the plug-in has no parameter " .. name)
		local ac = insert:to_automatable():automation_control(
			Evoral.Parameter(ARDOUR.AutomationType.PluginAutomation, 0, control), false)
		assert(not ac:isnil(), "no automation of " .. name)
		local start = 0
		for region in track:playlist():region_list():iter() do
			start = region:position():samples()
		end
		local step = start + math.floor(tonumber(seconds) * Session:nominal_sample_rate())
		local list = ac:alist()
		list:add(Temporal.timepos_t(0), tonumber(from), false, false)
		list:add(Temporal.timepos_t(step - 1), tonumber(from), false, false)
		list:add(Temporal.timepos_t(step), tonumber(to), false, false)
		ac:set_automation_state(ARDOUR.AutoState.Play)
		print(string.format("%s automated from %s to %s at sample %d", name, from, to, step))
	end

	if stage == "save" then
		for _, label in ipairs(presets) do
			loadPreset(instance, label)
		end
		-- Saved under the session's own name; the plug-in's state goes in as
		-- the plug-in gives it, the parameters as Ardour last sent them.
		ARDOUR.LuaAPI.usleep(200000)
		assert(Session:save_state("", false, false, false, false, false) == 0, "cannot save the session")
	elseif #presets > 0 then
		for n, label in ipairs(presets) do
			loadPreset(instance, label)
			exportThroughPlugin("wet-" .. n)
		end
	else
		exportThroughPlugin()
	end
end

local function restore()
	assert(load_session(need("CORIEL_SESSION"), "coriel"), "cannot load the session")

	local found = 0
	for route in Session:get_routes():iter() do
		local processor = route:nth_plugin(0)
		if not processor:isnil() then
			local insert = processor:to_insert()
			local instance = insert:plugin(0)
			assert(instance:name() == need("CORIEL_PLUGIN"), "the session holds " .. instance:name())
			for n = 0, instance:parameter_count() - 1 do
				if instance:parameter_is_input(n) then
					print(string.format("%s = %.9g (restored)", instance:parameter_label(n),
						ARDOUR.LuaAPI.get_plugin_insert_param(insert, n, true)))
				end
			end
			found = found + 1
		end
	end
	assert(found == 1, "the session holds " .. found .. " plug-ins, not one")

	exportThroughPlugin()
end

-- White noise from the dummy backend's inputs: a different signal in each
-- channel, full of every frequency.
local backend = AudioEngine:set_backend("None (Dummy)", "", "")
assert(backend, "no dummy backend")
backend:set_device_name("Gaussian White Noise")

if stage == "restore" then
	restore()
else
	record()
end

print("ok")
-- Out before quitting: Ardour 8's interpreter now and then aborts as it quits
-- (the README's "Ardour 8's headless interpreter"), which would lose what is
-- still buffered.
io.stdout:flush()
close_session()
quit()
