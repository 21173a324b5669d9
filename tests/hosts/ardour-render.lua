-- Sessions in Ardour's headless Lua interpreter (ardour7-lua, ardour8-lua)
-- on the "None (Dummy)" audio backend: one run does a list of jobs, each
-- reported on its own, so that one interpreter serves many checks.
--
-- CORIEL_STAGE picks what a run does:
--   record  (the default) creates the session, records a test signal onto a
--           stereo track and exports it as it is (dry/), then does each job
--           on that track, each with a new instance of the plug-in, which is
--           removed when the job ends:
--             list    prints Ardour's plug-in list: "vst3<TAB>name<TAB>path",
--                     "lv2<TAB>name<TAB>URI" for each plug-in and "lv2
--                     preset<TAB>name<TAB>label" for each LV2 preset
--             render  inserts the plug-in, sets it up and exports through it
--                     (NAME/), or with presets, through each (NAME-1/, ...)
--             save    inserts the plug-in, sets it up and saves the session
--                     as the snapshot NAME, the plug-in's state in it as the
--                     plug-in gave it
--   reopen  no recording: each job (reopen) loads a saved session, as a user
--           reopens a project, and exports through the plug-in as the
--           session restored it (NAME/).
--   list    no recording and no jobs: creates the session and prints
--           Ardour's plug-in list as the list job does.
--
-- Driven by the environment:
--   CORIEL_JOBS     (not for list) a file of jobs, one a line: the job's
--                   kind, its name, then fields "key=value", all separated by tabs:
--                     format=LV2      the LV2 plug-in; the VST3 otherwise
--                     set=Name=v;...  parameters to set, a VST3's
--                                     normalised, an LV2's control port's in
--                                     its own range
--                     automate=Name=from>to@seconds  the parameter automated,
--                                     at from until that time into the
--                                     recording, at to after it
--                     touch=Name;...  those parameters' automation in Touch
--                                     mode, for a user to write it
--                     presets=a;b;... the plug-in's presets of those labels,
--                                     each loaded in turn through Ardour's
--                                     preset interface, as a user picks one
--                                     from its menu (a save keeps the last)
--                     session=FOLDER snapshot=NAME  what a reopen job loads
--   CORIEL_SESSION  folder for the session recorded or listed in (created)
--   CORIEL_OUT      folder for the exports, one folder of one WAV file each
--   CORIEL_PLUGIN   the plug-in's name, found through VST3_PATH or LV2_PATH
--   CORIEL_EXPORT   the id of the 32-bit float WAV export preset
-- Prints "job NAME" as a job begins, then what it did: "latency N" (the
-- session's worst route latency, which the plug-in's reported latency sets)
-- after each export through the plug-in, "preset LABEL loaded" once a
-- preset load has returned; and "job NAME done" or "job NAME failed: WHY" as
-- it ends, a failed job leaving the next ones to run. "ok" at the end.

local function need(name)
	local value = os.getenv(name)
	assert(value and value ~= "", name .. " is not set")
	return value
end

local stage = os.getenv("CORIEL_STAGE") or "record"
assert(stage == "record" or stage == "reopen" or stage == "list", "no stage " .. stage)

local function readJobs()
	local jobs = {}
	for line in io.lines(need("CORIEL_JOBS")) do
		local fields = {}
		for field in string.gmatch(line, "[^\t]+") do
			table.insert(fields, field)
		end
		if #fields >= 2 then
			local job = { kind = fields[1], name = fields[2] }
			for n = 3, #fields do
				local key, value = string.match(fields[n], "^([^=]+)=(.*)$")
				assert(key, "a job's field is not key=value: " .. fields[n])
				job[key] = value
			end
			table.insert(jobs, job)
		end
	end
	return jobs
end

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
	export(name)
end

local function splitList(text)
	local items = {}
	for item in string.gmatch(text or "", "[^;]+") do
		table.insert(items, item)
	end
	return items
end

local function loadPreset(instance, label)
	local preset = instance:preset_by_label(label)
	assert(preset and preset.valid, "the plug-in has no preset " .. label)
	assert(instance:load_preset(preset), "cannot load the preset " .. label)
	print("preset " .. label .. " loaded")
end

local function inputParameter(instance, name)
	for n = 0, instance:parameter_count() - 1 do
		if instance:parameter_is_control(n) and instance:parameter_is_input(n) and instance:parameter_label(n) == name then
			return n
		end
	end
	error("the plug-in has no parameter " .. name)
end

-- Parameters by the names the plug-in gives them; each is read back once set.
local function setParameters(insert, instance, settings)
	for name, value in string.gmatch(settings or "", "([^=;]+)=([^;]+)") do
		local n = inputParameter(instance, name)
		assert(ARDOUR.LuaAPI.set_plugin_insert_param(insert, n, tonumber(value)), "cannot set " .. name)
		local now = ARDOUR.LuaAPI.get_plugin_insert_param(insert, n, true)
		print(string.format("%s = %.9g (asked %s)", name, now, value))
	end
end

-- Automation, as a user draws it: a step between two points, played back.
local function automate(track, insert, instance, automation)
	for name, from, to, seconds in string.gmatch(automation or "", "([^=;]+)=([^>]+)>([^@]+)@([^;]+)") do
		local ac = insert:to_automatable():automation_control(
			Evoral.Parameter(ARDOUR.AutomationType.PluginAutomation, 0, inputParameter(instance, name)), false)
		assert(not ac:isnil(), "no automation of " .. name)
		local start = 0
		for region in track:playlist():region_list():iter() do
			start = region:position():samples()
		end
		local step = start + math.floor(tonumber(seconds) * Session:nominal_sample_rate())
		local list = ac:alist()
		-- The list keeps its points in beats: one a sample before the step
		-- would fall on the step's own tick and be replaced by it, leaving
		-- a ramp from the start; a millisecond before, it stays.
		local hold = step - math.floor(Session:nominal_sample_rate() / 1000)
		list:add(Temporal.timepos_t(0), tonumber(from), false, false)
		list:add(Temporal.timepos_t(hold), tonumber(from), false, false)
		list:add(Temporal.timepos_t(step), tonumber(to), false, false)
		ac:set_automation_state(ARDOUR.AutoState.Play)
		print(string.format("%s automated from %s to %s at sample %d", name, from, to, step))
	end
end

-- Automation a user writes by holding a control while the transport rolls.
local function touch(insert, instance, names)
	for name in string.gmatch(names or "", "[^;]+") do
		local ac = insert:to_automatable():automation_control(
			Evoral.Parameter(ARDOUR.AutomationType.PluginAutomation, 0, inputParameter(instance, name)), false)
		assert(not ac:isnil(), "no automation of " .. name)
		ac:set_automation_state(ARDOUR.AutoState.Touch)
		print(name .. " in Touch")
	end
end

local function listPlugins()
	for plugin in ARDOUR.LuaAPI.list_plugins():iter() do
		if plugin.type == ARDOUR.PluginType.VST3 then
			print("vst3\t" .. plugin.name .. "\t" .. plugin.path)
		elseif plugin.type == ARDOUR.PluginType.LV2 then
			print("lv2\t" .. plugin.name .. "\t" .. plugin.unique_id)
			for preset in plugin:get_presets():iter() do
				print("lv2 preset\t" .. plugin.name .. "\t" .. preset.label)
			end
		end
	end
end

local function removePlugins(track)
	local processor = track:nth_plugin(0)
	while not processor:isnil() do
		track:remove_processor(processor, nil, true)
		processor = track:nth_plugin(0)
	end
end

local function withNewPlugin(track, job)
	local format = job.format == "LV2" and ARDOUR.PluginType.LV2 or ARDOUR.PluginType.VST3
	local plugin = ARDOUR.LuaAPI.new_plugin(Session, need("CORIEL_PLUGIN"), format, "")
	assert(not plugin:isnil(), "Ardour found no " .. (job.format or "VST3") .. " named " .. need("CORIEL_PLUGIN"))
	assert(track:add_processor_by_index(plugin, 0, nil, true) == 0, "cannot insert the plug-in")
	local insert = plugin:to_insert()
	local instance = insert:plugin(0)
	setParameters(insert, instance, job.set)
	automate(track, insert, instance, job.automate)
	touch(insert, instance, job.touch)
	return instance
end

local function render(track, job)
	local instance = withNewPlugin(track, job)
	local presets = splitList(job.presets)
	if #presets == 0 then
		exportThroughPlugin(job.name)
	end
	for n, label in ipairs(presets) do
		loadPreset(instance, label)
		exportThroughPlugin(job.name .. "-" .. n)
	end
end

local function save(track, job)
	local instance = withNewPlugin(track, job)
	for _, label in ipairs(splitList(job.presets)) do
		loadPreset(instance, label)
	end
	-- The plug-in's state goes in as the plug-in gives it, the parameters as
	-- Ardour last sent them.
	ARDOUR.LuaAPI.usleep(200000)
	assert(Session:save_state(job.name, false, false, false, false, false) == 0, "cannot save the session as " .. job.name)
end

local function reopen(job)
	assert(load_session(job.session, job.snapshot), "cannot load " .. job.snapshot .. " in " .. job.session)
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
	exportThroughPlugin(job.name)
end

-- Each job on its own: one that fails says why and leaves the others to run.
local function runJob(job, work)
	print("job " .. job.name)
	local done, why = pcall(work, job)
	print("job " .. job.name .. (done and " done" or " failed: " .. tostring(why)))
	io.stdout:flush()
end

local function record(jobs)
	assert(create_session(need("CORIEL_SESSION"), "coriel", 48000), "cannot create the session")

	local track = Session:new_audio_track(2, 2, nil, 1, "Test", ARDOUR.PresentationInfo.max_order,
		ARDOUR.TrackMode.Normal, true):front()
	assert(track, "cannot add a stereo track")

	-- About a second of recording; the region is what every export plays.
	track:rec_enable_control():set_value(1, PBD.GroupControlDisposition.NoGroup)
	ARDOUR.LuaAPI.usleep(200000)
	Session:maybe_enable_record(false)
	Session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
	ARDOUR.LuaAPI.usleep(1200000)
	Session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
	-- The capture becomes the region once the transport has stopped and the
	-- butler has written it, which a busy machine may take seconds for.
	for _ = 1, 100 do
		if not Session:transport_rolling() and track:playlist():region_list():size() > 0 then
			break
		end
		ARDOUR.LuaAPI.usleep(100000)
	end
	ARDOUR.LuaAPI.usleep(500000)
	local armed = track:rec_enable_control():get_value()
	track:rec_enable_control():set_value(0, PBD.GroupControlDisposition.NoGroup)
	Session:disable_record(false, false)
	assert(track:playlist():region_list():size() == 1, string.format("nothing was recorded (the track's record enable at %s)", tostring(armed)))

	-- From here on the track plays only its region: the inputs are cut off, so
	-- the plug-in hears nothing but silence between the exports.
	track:input():disconnect_all(nil)
	track:monitoring_control():set_value(ARDOUR.MonitorChoice.MonitorDisk, PBD.GroupControlDisposition.NoGroup)

	export("dry")

	local kinds = { list = listPlugins, render = render, save = save }
	for _, job in ipairs(jobs) do
		local work = kinds[job.kind]
		runJob(job, function()
			assert(work, "no job of the kind " .. job.kind .. " when recording")
			work(track, job)
		end)
		removePlugins(track)
	end
end

-- White noise from the dummy backend's inputs: a different signal in each
-- channel, full of every frequency.
local backend = AudioEngine:set_backend("None (Dummy)", "", "")
assert(backend, "no dummy backend")
backend:set_device_name("Gaussian White Noise")

if stage == "list" then
	assert(create_session(need("CORIEL_SESSION"), "list", 48000), "cannot create the session")
	listPlugins()
	close_session()
elseif stage == "reopen" then
	for _, job in ipairs(readJobs()) do
		runJob(job, function()
			assert(job.kind == "reopen", "no job of the kind " .. job.kind .. " when reopening")
			reopen(job)
		end)
		close_session()
	end
else
	record(readJobs())
	close_session()
end

print("ok")
-- Out before quitting: Ardour 8's interpreter aborts now and then as it
-- quits (the README's "Ardour 8's headless interpreter"), which would lose
-- what is still buffered.
io.stdout:flush()
quit()
