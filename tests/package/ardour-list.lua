-- Ardour's plug-in list, as its headless Lua interpreter (ardour7-lua) has
-- it in a new session: Ardour walks its VST3 search path and reads what its
-- scanner learnt of each bundle there, and reads the LV2 plug-ins and their
-- presets on its LV2 path. Prints "vst3<TAB>name<TAB>path" for each VST3
-- plug-in, "lv2<TAB>name<TAB>URI" for each LV2 plug-in and "lv2 preset<TAB>
-- name<TAB>label" for each of its presets, then "ok".
--   CORIEL_SESSION   folder for the session (created)

local folder = os.getenv("CORIEL_SESSION")
assert(folder and folder ~= "", "CORIEL_SESSION is not set")
assert(AudioEngine:set_backend("None (Dummy)", "", ""), "no dummy backend")
assert(create_session(folder, "list", 48000), "cannot create the session")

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

print("ok")
-- Out before quitting: Ardour 8's interpreter now and then aborts as it quits
-- (the README's "Ardour 8's headless interpreter"), which would lose what is
-- still buffered.
io.stdout:flush()
close_session()
quit()
