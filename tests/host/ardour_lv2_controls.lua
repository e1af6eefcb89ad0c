-- Orva's LV2 in a headless Ardour session, beside its VST3, as a producer's
-- generic editor and automation lanes see them. Run by ardour_lv2_controls.sh,
-- which judges what this prints.
--
-- arguments: session-dir phase
--   phase "new":    makes the session, prints every control Ardour offers for
--                   each format, the presets Ardour lists for the LV2, loads
--                   "Kick Pumper" through Ardour, writes Orva's state, sets
--                   RS Length to 800 ms in Ardour, writes Orva's state again
--                   and saves the session
--   phase "reload": loads the saved session, prints the controls again and
--                   writes Orva's state as the reloaded session holds it
-- Orva's state is written to session-dir/orva-<step>.state, decoded from
-- what Ardour saves for the plug-in.
local dir, phase = arg[1], arg[2]
local name = "controls"

local function say(...)
    print(...)
    io.stdout:flush()
end

local function fail(message)
    say("FAILED: " .. message)
    os.exit(1)
end

-- JUCE's text form of a block of bytes: "SIZE." then six bits a character,
-- least significant first, from its own alphabet.
local alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"
local function decode_juce_base64(text)
    local size, digits = text:match("^(%d+)%.(.*)$")
    if not size then return nil end
    local bytes, accumulator, bits = {}, 0, 0
    for i = 1, #digits do
        local value = alphabet:find(digits:sub(i, i), 1, true)
        if value then
            accumulator = accumulator | ((value - 1) << bits)
            bits = bits + 6
            while bits >= 8 do
                bytes[#bytes + 1] = string.char(accumulator & 0xff)
                accumulator = accumulator >> 8
                bits = bits - 8
            end
        end
    end
    local decoded = table.concat(bytes)
    return decoded:sub(1, tonumber(size))
end

-- The plug-in's state as Ardour last saved it, in the newest state folder.
local function write_orva_state(step)
    session:save_state("", false, false, false, false, false)
    local newest = io.popen("ls -t " .. dir .. "/plugins/*/state*/state.ttl 2>/dev/null | head -1"):read("*l")
    if not newest or newest == "" then fail("Ardour saved no LV2 state") end
    local turtle = io.open(newest):read("*a")
    local encoded = turtle:match("StateString>%s*\"([^\"]*)\"")
    local state = encoded and decode_juce_base64(encoded)
    if not state then fail("no state of Orva's in " .. newest) end
    local out = io.open(dir .. "/orva-" .. step .. ".state", "wb")
    out:write(state)
    out:close()
    say("STATE " .. step .. " " .. #state)
end

-- One line per control: format, id, then what Ardour's descriptor says.
local function print_controls(format, processor)
    local automatable = processor:to_automatable()
    for param in automatable:all_automatable_params():iter() do
        local control = automatable:automation_control(param, false)
        if not control:isnil() and control:name() ~= "hidden" then
            local d = control:desc()
            local id = control:name():match("^property%-urn:quonlabs:orva:(.*)$") or control:name()
            say(string.format("CONTROL %s %s|%s|%g|%g|%g|%s|%s|%s|%g", format, id, d.label, d.lower, d.upper,
                d.normal, tostring(d.toggled), tostring(d.integer_step), d.print_fmt or "", control:get_value()))
        end
    end
end

local function new_plugin(uri, type)
    local processor = ARDOUR.LuaAPI.new_plugin(session, uri, type, "")
    if processor:isnil() then fail("plug-in not found: " .. uri) end
    return processor
end

AudioEngine:set_backend("None (Dummy)", "", "")

if phase == "new" then
    session = create_session(dir, name, 48000)
    if not session then fail("no session") end
    local tracks = session:new_audio_track(2, 2, nil, 2, "drums", ARDOUR.PresentationInfo.max_order,
        ARDOUR.TrackMode.Normal, false, false)
    local lv2 = new_plugin("urn:quonlabs:orva", ARDOUR.PluginType.LV2)
    local vst3 = new_plugin("Orva", ARDOUR.PluginType.VST3)
    tracks:front():add_processor_by_index(lv2, 0, nil, true)
    tracks:back():add_processor_by_index(vst3, 0, nil, true)
    -- A few cycles, in which the plug-ins report what they hold.
    ARDOUR.LuaAPI.usleep(300000)
    print_controls("lv2", lv2)
    print_controls("vst3", vst3)

    local plugin = lv2:to_insert():plugin(0)
    for _, label in ipairs({ "Init", "Trap Snare Bloom", "Vocal Ghost", "Kick Pumper", "Drum Bus Movement",
        "Ambient Wash", "Reverse Crash", "Aggressive Beat", "Default" }) do
        local preset = plugin:preset_by_label(label)
        say("PRESET " .. label .. " " .. tostring(preset ~= nil and preset.valid))
    end

    if not plugin:load_preset(plugin:preset_by_label("Kick Pumper")) then fail("Kick Pumper did not load") end
    ARDOUR.LuaAPI.usleep(300000)
    write_orva_state("preset")

    local automatable = lv2:to_automatable()
    for param in automatable:all_automatable_params():iter() do
        local control = automatable:automation_control(param, false)
        if control:name() == "property-urn:quonlabs:orva:rsLength" then
            control:set_value(800, PBD.GroupControlDisposition.NoGroup)
        end
    end
    ARDOUR.LuaAPI.usleep(300000)
    write_orva_state("set")
    close_session()
else
    session = load_session(dir, name)
    if not session then fail("the saved session did not load") end
    ARDOUR.LuaAPI.usleep(300000)
    for route in session:get_routes():iter() do
        local processor = route:nth_plugin(0)
        if not processor:isnil() then
            local format = processor:to_insert():plugin(0):get_info().type == ARDOUR.PluginType.LV2 and "lv2" or "vst3"
            print_controls(format, processor)
        end
    end
    write_orva_state("reloaded")
    close_session()
end
say("DONE")
os.exit(0)
