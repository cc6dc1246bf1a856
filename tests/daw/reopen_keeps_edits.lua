-- Checks in Ardour (headless, ardour7-lua with the "None (Dummy)" backend) that a project whose Gorvanth
-- instances were given a program and then edited comes back with the edits after it is reopened.
--
-- Run through reopen_keeps_edits.sh, which sets up the plug-in path, the scan and the busy loops. This file is
-- called once per phase:
--
--   ardour7-lua reopen_keeps_edits.lua create <session-dir> <name> <expect-file> [tracks [programs|no-programs
--       [edit-after-seconds]]]
--       New session with <tracks> MIDI tracks (default 16), each holding Gorvanth. Every instance gets a program
--       the way Ardour's preset menu gives one (Plugin:load_preset with the plug-in's "VST3-P:" record, which
--       sets the plug-in's program-change parameter), then 5 to 10 parameters are edited through their
--       automation controls (as a knob in Ardour's generic plug-in window does). The session is saved and what
--       every instance holds is written to <expect-file>. With "no-programs" the instances keep the program
--       they start with and are only edited.
--
--   ardour7-lua reopen_keeps_edits.lua reopen-in-process <session-dir> <name> <expect-file> <first-save>
--           <count> <settle-seconds> <busy-loops> [carry]
--       The same check <count> times in one process, closing and opening the session in between.
--
--   ardour7-lua reopen_keeps_edits.lua check <session-dir> <name> <expect-file> <label> [settle-seconds]
--       Opens the session, lets the engine run, reads every parameter back, saves again and compares what Ardour
--       shows and what the saved file holds with <expect-file>. Prints one "SUMMARY" line, one "EDITS" line (where
--       the edited values came back) and one "LOSS" line per parameter that differs.
--
--   ardour7-lua reopen_keeps_edits.lua damage <session-file> cut|empty|empty-component
--       Spoils every instance's state in the session file so that Ardour cannot use it: the chunk cut to half its
--       length, an empty chunk, or a whole chunk whose component state is empty. Ardour then chooses the
--       instance's last program and sets the saved parameter values, and nothing restores the plug-in's state.
--
--   ardour7-lua reopen_keeps_edits.lua again <session-dir> <name> <tracks> <program> edits|randomize [cc]
--       New session with <tracks> instances that all get <program>; each is then edited (three parameters) or,
--       with "randomize", randomized through MIDI controller <cc> (the plug-in's settings must map it), and
--       gets <program> again through Ardour's preset menu. Choosing a program throws away what was done since:
--       prints one "AGAIN" line per instance that does not hold the program's values exactly (as Ardour shows
--       them, and in the plug-in's own state in a save) and a "SUMMARY".
--
-- Three views of an instance are compared:
--   live   the parameter values Ardour reads from the plug-in after the reopen,
--   ports  the <Port> values Ardour writes into the session file on the next save,
--   chunk  the plug-in's own state inside the session file's <chunk> (plain values, by parameter id).

local TOLERANCE = 1e-5          -- normalised values (live, ports)
local REL_TOLERANCE = 1e-5      -- plain values in the plug-in's own state (chunk)

-- Continuous parameters the edits go to (indices in Ardour's parameter list). Switches, choices, the
-- randomise triggers, the network port and the bypass are left alone: a choice would round a distinctive
-- value to one of its few values, and a trigger changes other parameters.
local EDITABLE = { 0, 1, 2, 8, 9, 11, 12, 14, 16, 17, 18, 24, 28, 29, 30, 36, 38 }
local N_PROGRAMS = 128

local function out(...)
	print(...)
	io.stdout:flush()
end

local function fail(msg)
	out("ERROR: " .. msg)
	os.exit(2)
end

-------------------------------------------------------------------------------
-- Small helpers

local function track_name(k) return string.format("G%02d", k) end

local function program_for(k) return (k * 37 + 5) % N_PROGRAMS end

local function gorvanth_info()
	for p in ARDOUR.LuaAPI.list_plugins():iter() do
		if p.type == ARDOUR.PluginType.VST3 and p.name == "Gorvanth" then return p end
	end
	return nil
end

local function insert_of(k)
	local r = Session:route_by_name(track_name(k))
	if r:isnil() then return nil end
	local proc = r:to_track():the_instrument()
	if proc:isnil() then return nil end
	return proc:to_insert()
end

local function read_live(pi)
	local plug = pi:plugin(0)
	local vals = {}
	for i = 0, plug:parameter_count() - 1 do
		local v = ARDOUR.LuaAPI.get_plugin_insert_param(pi, i, false)
		vals[i] = v
	end
	return vals
end

-- Lets the engine run: the program change and the state travel to the plug-in's audio side in the process
-- callback, and the plug-in finishes some of its work on its own message thread.
local function settle(seconds)
	ARDOUR.LuaAPI.wait_for_process_callback(20, 10)
	sleep(seconds)
	ARDOUR.LuaAPI.wait_for_process_callback(20, 10)
end

-------------------------------------------------------------------------------
-- Reading the session file

local B64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"
local B64_INDEX = {}
for i = 1, #B64 do B64_INDEX[B64:sub(i, i)] = i - 1 end

local function base64_decode(s)
	s = s:gsub("[^%w%+/=]", "")
	local bytes = {}
	local bits, nbits = 0, 0
	for i = 1, #s do
		local c = s:sub(i, i)
		if c == "=" then break end
		bits = (bits << 6) | B64_INDEX[c]
		nbits = nbits + 6
		if nbits >= 8 then
			nbits = nbits - 8
			bytes[#bytes + 1] = string.char((bits >> nbits) & 0xff)
		end
	end
	return table.concat(bytes)
end

local function base64_encode(raw)
	local out = {}
	for i = 1, #raw, 3 do
		local a, b, c = raw:byte(i, i + 2)
		local bits = (a << 16) | ((b or 0) << 8) | (c or 0)
		for j = 0, 3 do
			if j <= #raw - i + 1 then
				local k = (bits >> (18 - 6 * j)) & 63
				out[#out + 1] = B64:sub(k + 1, k + 1)
			else
				out[#out + 1] = "="
			end
		end
	end
	return table.concat(out)
end

local function read_file(path)
	local f = io.open(path, "rb")
	if not f then return nil end
	local s = f:read("a")
	f:close()
	return s
end

-- Per track name: { ports = {[index] = value}, chunk = {[param id] = plain value}, preset = uri }
local function parse_session_file(path)
	local text = read_file(path)
	if not text then fail("cannot read " .. path) end
	local result = {}
	local pos = 1
	while true do
		local s, e, name = text:find('<Route[^>]- name="(G%d%d)"', pos)
		if not s then break end
		local route_end = text:find("</Route>", e, true) or #text
		local body = text:sub(e, route_end)
		local entry = { ports = {}, chunk = {}, preset = body:match('last%-preset%-uri="([^"]*)"') }
		local vst3 = body:match("<vst3.-</vst3>")
		if vst3 then
			local i = 0
			for v in vst3:gmatch('<Port id="%d+" value="([^"]*)"/>') do
				entry.ports[i] = tonumber(v)
				i = i + 1
			end
			local blob = vst3:match("<chunk>(.-)</chunk>")
			if blob then
				local raw = base64_decode(blob)
				for id, v in raw:gmatch('<PARAM id="([^"]+)" value="([^"]*)"') do
					entry.chunk[id] = tonumber(v)
				end
			end
		end
		result[name] = entry
		pos = route_end
	end
	return result
end

-------------------------------------------------------------------------------
-- The expectation file: one line per value, "<track> <view> <key> <value>", plus "<track> edited <index>" and
-- "<track> program <index> <value>" lines.

local function write_expect(path, expect)
	local f = io.open(path, "w")
	for k, e in ipairs(expect) do
		local name = track_name(k)
		f:write(string.format("%s preset %s\n", name, e.preset))
		for i, v in pairs(e.live) do f:write(string.format("%s live %d %.17g\n", name, i, v)) end
		for i, v in pairs(e.program) do f:write(string.format("%s program %d %.17g\n", name, i, v)) end
		for i, v in pairs(e.initial) do f:write(string.format("%s initial %d %.17g\n", name, i, v)) end
		for i, _ in pairs(e.edited) do f:write(string.format("%s edited %d\n", name, i)) end
		for id, v in pairs(e.chunk) do f:write(string.format("%s chunk %s %.17g\n", name, id, v)) end
	end
	f:close()
end

local function read_expect(path)
	local text = read_file(path)
	if not text then fail("cannot read " .. path) end
	local expect = {}
	for line in text:gmatch("[^\n]+") do
		local name, view, key, value = line:match("^(%S+) (%S+) (%S+) ?(%S*)$")
		local k = tonumber(name:sub(2))
		expect[k] = expect[k] or { live = {}, program = {}, initial = {}, edited = {}, chunk = {} }
		local e = expect[k]
		if view == "preset" then e.preset = key
		elseif view == "live" then e.live[tonumber(key)] = tonumber(value)
		elseif view == "program" then e.program[tonumber(key)] = tonumber(value)
		elseif view == "initial" then e.initial[tonumber(key)] = tonumber(value)
		elseif view == "edited" then e.edited[tonumber(key)] = true
		elseif view == "chunk" then e.chunk[key] = tonumber(value)
		end
	end
	return expect
end

-------------------------------------------------------------------------------
-- create

-- A new session with <n_tracks> MIDI tracks, each holding Gorvanth.
local function new_session_with_tracks(dir, name, n_tracks)
	local s = create_session(dir, name, 48000)
	if not s then fail("cannot create session " .. dir) end

	local info = gorvanth_info()
	if not info then fail("Gorvanth is not among Ardour's plug-ins (scan it first)") end

	for k = 1, n_tracks do
		-- A MIDI track with the instrument, as the "Add Track" dialog makes it.
		local tl = Session:new_midi_track(
			ARDOUR.ChanCount(ARDOUR.DataType("midi"), 1), ARDOUR.ChanCount(ARDOUR.DataType("audio"), 2),
			true, info, nil, nil, 1, track_name(k), ARDOUR.PresentationInfo.max_order,
			ARDOUR.TrackMode.Normal, true, false)
		if tl:size() ~= 1 then fail("could not add track " .. track_name(k)) end
	end
	settle(1)
end

local function create(dir, name, expect_path, n_tracks, with_programs, edit_after)
	new_session_with_tracks(dir, name, n_tracks)

	local expect = {}
	for k = 1, n_tracks do
		local pi = insert_of(k)
		if not pi then fail("no Gorvanth on " .. track_name(k)) end
		local plug = pi:plugin(0)

		-- The preset menu lists the plug-in's programs as records with "VST3-P:<class id>:<index>" URIs and
		-- loads the chosen one with load_preset, which sets the program-change parameter.
		local initial_values = read_live(pi)
		local program = program_for(k)
		local uri = string.format("VST3-P:%s:%04d", plug:unique_id(), program)
		local pr = plug:preset_by_uri(uri)
		if not pr or not pr.valid then fail("no program record " .. uri) end
		if with_programs then
			if not plug:load_preset(pr) then fail("load_preset failed for " .. uri) end
			if edit_after > 0 then settle(edit_after) end
		end

		local program_values = read_live(pi)

		-- 5 to 10 edits, each to a value well away from the program's own.
		local n_edits = 5 + (k % 6)
		local edited = {}
		for j = 1, n_edits do
			local pos = (k * 5 + j * 3) % #EDITABLE
			while edited[EDITABLE[pos + 1]] do pos = (pos + 1) % #EDITABLE end
			local index = EDITABLE[pos + 1]
			local v = 0.05 + ((k * 0.618 + j * 0.291) % 1.0) * 0.9
			if math.abs(v - program_values[index]) < 0.15 then v = (v + 0.45) % 0.9 + 0.05 end
			v = math.floor(v * 10000 + 0.5) / 10000
			if not ARDOUR.LuaAPI.set_plugin_insert_param(pi, index, v) then
				fail(string.format("cannot set %s parameter %d", track_name(k), index))
			end
			edited[index] = v
		end
		settle(0.5)

		local live = read_live(pi)
		for index, v in pairs(edited) do
			if math.abs(live[index] - v) > TOLERANCE then
				out(string.format("NOTE: %s parameter %d (%s) set to %.6f reads back %.6f", track_name(k), index,
					plug:parameter_label(index), v, live[index]))
			end
		end
		expect[k] = { preset = with_programs and uri or "none", live = live, program = program_values,
			initial = initial_values, edited = edited }
		if with_programs then
			out(string.format("%s program %d (%s), %d edits", track_name(k), program, pr.label, n_edits))
		else
			out(string.format("%s start-up program kept, %d edits", track_name(k), n_edits))
		end
	end

	Session:save_state("", false, false, false)
	local saved = parse_session_file(ARDOUR.LuaAPI.build_filename(dir, name .. ".ardour"))
	for k = 1, n_tracks do
		local f = saved[track_name(k)]
		if not f then fail("saved file lacks " .. track_name(k)) end
		expect[k].chunk = f.chunk
		local n = 0
		for i, v in pairs(expect[k].live) do
			if not f.ports[i] or math.abs(f.ports[i] - v) > TOLERANCE then n = n + 1 end
		end
		if n > 0 then out(string.format("NOTE: %s: %d port values in the first save differ from the live ones", track_name(k), n)) end
	end
	write_expect(expect_path, expect)
	out("created " .. dir)
end

-------------------------------------------------------------------------------
-- check

local function close_enough(a, b, rel)
	if a == nil or b == nil then return false end
	if rel then return math.abs(a - b) <= REL_TOLERANCE * math.max(1, math.abs(b)) end
	return math.abs(a - b) <= TOLERANCE
end

-- Sorts one instance's view into "kept" (every value as saved), "lost" (the program came back over the
-- restored state: every edit to a parameter the program sets away from the instance's start-up value holds
-- the program's value again, and whatever else differs holds the program's value too; an edit to a parameter
-- the program leaves at its start-up value survives a program load) or "mixed" (any other difference), and
-- lists every parameter that differs from the expectation. Counts into <edits> where each edited parameter came
-- back: at the value saved ("saved"), at the program's ("program"; every edit is well away from it) or elsewhere.
local function classify(e, values, label, name, edits)
	local diffs = {}
	local program_won = true
	for i, want in pairs(e.live) do
		local got = values[i]
		local at_program = close_enough(got, e.program[i])
		local program_sets = e.edited[i] and not close_enough(e.program[i], e.initial[i])
		if edits and e.edited[i] then
			local where = close_enough(got, want) and "saved" or at_program and "program" or "other"
			edits[where] = edits[where] + 1
		end
		if not close_enough(got, want) then
			diffs[#diffs + 1] = string.format("LOSS %s %s %s param %d%s expected %.6f found %s%s", label, name,
				"%s", i, e.edited[i] and " (edited)" or "", want, got and string.format("%.6f", got) or "nothing",
				at_program and " (= program value)" or "")
			if not at_program then program_won = false end
		elseif program_sets then
			program_won = false
		end
	end
	local verdict
	if #diffs == 0 then verdict = "kept"
	elseif program_won then verdict = "lost"
	else verdict = "mixed" end
	return verdict, diffs
end

local function classify_chunk(e, chunk, label, name)
	local diffs = {}
	for id, want in pairs(e.chunk) do
		if not close_enough(chunk[id], want, true) then
			diffs[#diffs + 1] = string.format("LOSS %s %s chunk %s expected %.9g found %s", label, name, id, want,
				chunk[id] and string.format("%.9g", chunk[id]) or "nothing")
		end
	end
	return #diffs == 0 and "kept" or "differs", diffs
end

local function check(dir, name, expect_path, label, settle_seconds)
	local expect = read_expect(expect_path)
	local s = load_session(dir, name)
	if not s then fail("cannot load session " .. dir) end

	-- What each instance shows straight after the load, before the engine has run for long: tells a loss that
	-- comes with the restore from one that lands later.
	local early = {}
	for k, e in ipairs(expect) do
		local pi = insert_of(k)
		if pi then
			local v = classify(e, read_live(pi), label, track_name(k))
			if v ~= "kept" then early[#early + 1] = track_name(k) .. "=" .. v end
		end
	end
	out(string.format("EARLY %s %s", label, #early > 0 and table.concat(early, " ") or "all kept"))

	settle(settle_seconds)

	-- A control run: choosing another program and then each instance's own program again after the reopen
	-- must show up as every edit lost, which shows the comparison below can see a loss at all. (Another program
	-- first, so that the control does not rest on how the plug-in takes a choice of the program it shows.)
	if label:match("^control") then
		for _, offset in ipairs({ 1, 0 }) do
			for k, e in ipairs(expect) do
				local plug = insert_of(k):plugin(0)
				local program = (program_for(k) + offset) % N_PROGRAMS
				plug:load_preset(plug:preset_by_uri(string.format("VST3-P:%s:%04d", plug:unique_id(), program)))
			end
			settle(settle_seconds)
		end
	end

	local counts = { live = { kept = 0, lost = 0, mixed = 0 }, ports = { kept = 0, lost = 0, mixed = 0 },
		chunk = { kept = 0, differs = 0 } }
	local edits = { live = { saved = 0, program = 0, other = 0 }, ports = { saved = 0, program = 0, other = 0 } }
	local lines = {}
	local live_views = {}
	for k, e in ipairs(expect) do
		local pi = insert_of(k)
		if not pi then fail("no Gorvanth on " .. track_name(k) .. " after reopening") end
		live_views[k] = read_live(pi)
	end

	Session:save_state("", false, false, false)
	local saved = parse_session_file(ARDOUR.LuaAPI.build_filename(dir, name .. ".ardour"))

	for k, e in ipairs(expect) do
		local tn = track_name(k)
		local v, diffs = classify(e, live_views[k], label, tn, edits.live)
		counts.live[v] = counts.live[v] + 1
		for _, d in ipairs(diffs) do lines[#lines + 1] = string.format(d, "live") end

		local f = saved[tn] or { ports = {}, chunk = {} }
		v, diffs = classify(e, f.ports, label, tn, edits.ports)
		counts.ports[v] = counts.ports[v] + 1
		for _, d in ipairs(diffs) do lines[#lines + 1] = string.format(d, "ports") end

		v, diffs = classify_chunk(e, f.chunk, label, tn)
		counts.chunk[v] = counts.chunk[v] + 1
		for _, d in ipairs(diffs) do lines[#lines + 1] = d end

		if e.preset ~= "none" and f.preset ~= e.preset then
			lines[#lines + 1] = string.format("NOTE %s %s last preset %s, expected %s", label, tn, tostring(f.preset), e.preset)
		end
	end

	for _, l in ipairs(lines) do out(l) end
	out(string.format("SUMMARY %s live kept=%d lost=%d mixed=%d | saved ports kept=%d lost=%d mixed=%d | saved chunk kept=%d differs=%d",
		label, counts.live.kept, counts.live.lost, counts.live.mixed,
		counts.ports.kept, counts.ports.lost, counts.ports.mixed, counts.chunk.kept, counts.chunk.differs))
	out(string.format("EDITS %s live saved=%d program=%d other=%d | saved ports saved=%d program=%d other=%d", label,
		edits.live.saved, edits.live.program, edits.live.other, edits.ports.saved, edits.ports.program,
		edits.ports.other))
end

-------------------------------------------------------------------------------
-- again

local function send_controller(pi, cc, value)
	local parser = ARDOUR.RawMidiParser()
	for _, byte in ipairs({ 0xb0, cc, value }) do
		if parser:process_byte(byte) then
			pi:write_immediate_event(Evoral.EventType.MIDI_EVENT, parser:buffer_size(), parser:midi_buffer())
		end
	end
end

-- How many values of <a> differ from those of <b>, and which ("index:a/b").
local function count_differences(a, b)
	local n, which = 0, {}
	for i, v in pairs(b) do
		if not close_enough(a[i], v) then
			n = n + 1
			which[#which + 1] = string.format("%d:%.4f/%.4f", i, a[i], v)
		end
	end
	return n, table.concat(which, " ")
end

local function again(dir, name, n_tracks, program, change, cc)
	new_session_with_tracks(dir, name, n_tracks)

	local function choose_program()
		for k = 1, n_tracks do
			local plug = insert_of(k):plugin(0)
			local pr = plug:preset_by_uri(string.format("VST3-P:%s:%04d", plug:unique_id(), program))
			if not pr or not pr.valid or not plug:load_preset(pr) then fail("cannot choose program " .. program) end
		end
		settle(2)
	end

	-- What each instance holds, as Ardour shows it and as the plug-in's own state in a save has it.
	local session_file = ARDOUR.LuaAPI.build_filename(dir, name .. ".ardour")
	local function saved_chunks()
		Session:save_state("", false, false, false)
		return parse_session_file(session_file)
	end

	choose_program()
	local program_chunks = saved_chunks()
	local program_values = {}
	local changed = 0
	for k = 1, n_tracks do
		local pi = insert_of(k)
		program_values[k] = read_live(pi)
		if change == "randomize" then
			send_controller(pi, cc, 0)
			send_controller(pi, cc, 127)
		else
			for j = 1, 3 do
				local index = EDITABLE[(k + j * 5) % #EDITABLE + 1]
				local v = (program_values[k][index] + 0.3 + 0.1 * j) % 1.0
				ARDOUR.LuaAPI.set_plugin_insert_param(pi, index, v)
			end
		end
	end
	settle(2)
	for k = 1, n_tracks do
		if count_differences(read_live(insert_of(k)), program_values[k]) > 0 then changed = changed + 1 end
	end

	choose_program()
	local final_chunks = saved_chunks()
	local thrown_away = 0
	for k = 1, n_tracks do
		local n, which = count_differences(read_live(insert_of(k)), program_values[k])
		local own = program_chunks[track_name(k)].chunk
		local m = 0
		for id, v in pairs(own) do
			if not close_enough(final_chunks[track_name(k)].chunk[id], v, true) then m = m + 1 end
		end
		if n == 0 and m == 0 then
			thrown_away = thrown_away + 1
		else
			out(string.format("AGAIN %s: %d parameters shown and %d held differ from program %d (shown/program: %s)",
				track_name(k), n, m, program, which))
		end
	end
	out(string.format("SUMMARY again %s: %d of %d instances changed, %d of %d at the program's values after it was chosen again",
		change, changed, n_tracks, thrown_away, n_tracks))
end

-------------------------------------------------------------------------------
-- damage

local function damage(path, kind)
	local text = read_file(path)
	if not text then fail("cannot read " .. path) end
	local n = 0
	text = text:gsub("<chunk>(.-)</chunk>", function(blob)
		n = n + 1
		blob = blob:gsub("%s", "")
		local spoilt
		if kind == "cut" then
			spoilt = blob:sub(1, #blob // 8 * 4)
		elseif kind == "empty" then
			spoilt = ""
		elseif kind == "empty-component" then
			-- Ardour's chunk: "VST3", version, the class id as 32 characters and the offset of the list of
			-- entries; here the list names one entry, the component state, with no bytes.
			local class = base64_decode(blob):sub(9, 40)
			spoilt = base64_encode(string.pack("<c4i4c32i8c4i4c4i8i8", "VST3", 1, class, 48, "List", 1, "Comp", 48, 0))
		else
			fail("unknown damage " .. kind)
		end
		return "<chunk>" .. spoilt .. "</chunk>"
	end)
	if n == 0 then fail("no plug-in state in " .. path) end
	local f = io.open(path, "wb")
	f:write(text)
	f:close()
	out(string.format("damaged %d states (%s)", n, kind))
end

-------------------------------------------------------------------------------

-- Reopens the session <count> times in this one process (as File > Open in a running Ardour does), every
-- second time beside <busy> "yes" loops. Unless <carry> is "carry", each reopen starts from <first-save>.
local function reopen_in_process(dir, name, expect_path, first_save, count, settle_seconds, busy, carry)
	local session_file = ARDOUR.LuaAPI.build_filename(dir, name .. ".ardour")
	for i = 1, count do
		if carry ~= "carry" then
			local f = io.open(session_file, "wb")
			f:write(read_file(first_save))
			f:close()
		end
		local pids = {}
		local label = string.format("inprocess-%d-%s", i, i % 2 == 0 and "busy" or "quiet")
		if i % 2 == 0 then
			for _ = 1, busy do
				local p = io.popen("yes >/dev/null 2>&1 & echo $!")
				pids[#pids + 1] = tonumber(p:read("l"))
				p:close()
			end
		end
		check(dir, name, expect_path, label, settle_seconds)
		for _, pid in ipairs(pids) do os.execute("kill " .. pid) end
		close_session()
	end
end

-------------------------------------------------------------------------------

local phase = arg[1]
if not AudioEngine:set_backend("None (Dummy)", "", "") then fail("no dummy backend") end
if phase == "create" then
	create(arg[2], arg[3], arg[4], tonumber(arg[5] or "16"), arg[6] ~= "no-programs", tonumber(arg[7] or "1"))
elseif phase == "check" then
	check(arg[2], arg[3], arg[4], arg[5] or "reopen", tonumber(arg[6] or "3"))
elseif phase == "again" then
	again(arg[2], arg[3], tonumber(arg[4]), tonumber(arg[5]), arg[6], tonumber(arg[7] or "0"))
elseif phase == "damage" then
	damage(arg[2], arg[3])
elseif phase == "reopen-in-process" then
	reopen_in_process(arg[2], arg[3], arg[4], arg[5], tonumber(arg[6]), tonumber(arg[7]), tonumber(arg[8]), arg[9])
else
	fail("usage: create <dir> <name> <expect> [tracks] | check <dir> <name> <expect> <label> [settle-seconds]")
end
