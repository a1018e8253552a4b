// In-page stand-in for the native host, installed before the page's own scripts run. It takes the calls
// that the page's bridge dispatches on its document, answers them like the host would and records them
// in window.__fake.calls.
//
// scenario.responses: command name -> answer, or {"__error": "message"} to reject with that message, or a
// scripted answer (below).
// scenario.maximized / scenario.alwaysOnTop: initial window state.
// A scripted answer (see runScript) first sends channel messages and events, then answers.

// Debug stores, course records and the chat stream, as the automation bridge and the assistant use them.
//
// scenario.pending: pending commands ({command, payload}) handed out by the first get_pending_commands;
//   window.__fake.pending holds the queue, which tests may push to at any time.
// scenario.records: "courseId/recordName" (courseId "" for the global file) -> stored text; kept across reloads.
// scenario.chat: {"events": [...], "delayMs": n} streams those events and resolves; without it a chat_stream
//   call stays open: window.__fake.chatStreams[i] has send(event) and resolve() / reject(message).
function installDebugStores(scenario, responses, emit) {
  const pending = [...(scenario.pending || [])];
  // Records outlive a reload of the page, as files do.
  const kept = sessionStorage.getItem('__fakeRecords');
  const records = kept ? JSON.parse(kept) : { ...(scenario.records || {}) };
  const keep = () => sessionStorage.setItem('__fakeRecords', JSON.stringify(records));
  const chatStreams = [];
  const recordKey = (args) => `${args.courseId == null ? '' : args.courseId}/${args.recordName}`;
  const deliver = (channel, message) => {
    const id = Number(String(channel).slice('__CHANNEL__:'.length));
    window.__QUORVEL__ && window.__QUORVEL__.channel(id, JSON.parse(JSON.stringify(message)));
  };
  const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const commands = {
    get_pending_commands: () => pending.splice(0, pending.length),
    push_debug_state: () => null,
    push_debug_log: () => null,
    push_chat_state: () => null,
    push_viz_result: () => null,
    set_app_ready: () => null,
    cancel_chat: () => null,
    get_action_schemas: () => [],
    get_course_health_summary: () => [],
    read_course_record: (args) => (Object.prototype.hasOwnProperty.call(records, recordKey(args)) ? records[recordKey(args)] : null),
    write_course_record: (args) => {
      records[recordKey(args)] = args.content;
      keep();
      return null;
    },
    delete_course_record: (args) => {
      delete records[recordKey(args)];
      keep();
      return null;
    },
    chat_stream: (args) => {
      const script = scenario.chat;
      if (script) {
        return (async () => {
          for (const event of script.events) {
            await pause(script.delayMs || 0);
            deliver(args.onEvent, event);
          }
          return null;
        })();
      }
      return new Promise((resolve, reject) => {
        chatStreams.push({
          args,
          send: (event) => deliver(args.onEvent, event),
          resolve: () => resolve(null),
          reject: (message) => reject(new Error(message)),
        });
      });
    },
  };
  for (const [name, answer] of Object.entries(commands)) {
    if (!Object.prototype.hasOwnProperty.call(responses, name)) responses[name] = { __call: answer };
  }
  return { pending, records, chatStreams, emit };
}

function installFakeBackend(scenario) {
  const responses = {
    read_llm_config: { provider: 'deepseek', base_url: 'https://api.deepseek.com/v1', api_key: '', model: 'deepseek-chat' },
    read_free_browse_mode: false,
    read_catalog_base_url: 'https://courses.example.invalid/calivorn/quorvel-courses',
    read_skipped_app_version: '',
    read_debug_server_config: { enable: false, port: 9870 },
    check_for_app_update: { hasUpdate: false, currentVersion: '0.1.3', latestVersion: '0.1.3', manifest: null },
    ...(scenario.responses || {}),
  };
  const state = { maximized: !!scenario.maximized, alwaysOnTop: !!scenario.alwaysOnTop, destroyed: false };
  const calls = [];

  // The host delivers events by evaluating script in the page, after the current task.
  const emit = (name, payload) =>
    setTimeout(() => window.__QUORVEL__ && window.__QUORVEL__.event(name, payload === undefined ? null : payload), 0);

  // A scripted answer: {"__steps": [step, ...], "__answer": value} or {"__steps": [...], "__error": message}.
  // A step is {"channel": <name of the channel argument>, "message": value}, {"event": name, "payload": value}
  // or {"gate": name}, which holds the call until the test opens that gate with window.__fake.open(name).
  // The steps run in order before the call is answered, as the host delivers a call's channel messages before its
  // answer.
  const gates = {};
  const gate = (name) => {
    if (!gates[name]) {
      let open;
      const opened = new Promise((resolve) => (open = resolve));
      gates[name] = { opened, open };
    }
    return gates[name];
  };
  const isScript = (answer) => !!answer && typeof answer === 'object' && Array.isArray(answer.__steps);
  async function runScript(script, args) {
    for (const step of script.__steps) {
      if (step.gate) await gate(step.gate).opened;
      if (step.channel) {
        const id = Number(String(args[step.channel] || '').replace('__CHANNEL__:', ''));
        window.__QUORVEL__.channel(id, step.message);
      }
      if (step.event) {
        emit(step.event, step.payload);
        await new Promise((resolve) => setTimeout(resolve, 0));
      }
    }
    if ('__error' in script) throw new Error(script.__error);
    return JSON.parse(JSON.stringify(script.__answer === undefined ? null : script.__answer));
  }

  const windowCommands = {
    'plugin:window|start_dragging': () => null,
    'plugin:window|minimize': () => null,
    'plugin:window|toggle_maximize': () => {
      state.maximized = !state.maximized;
      return null;
    },
    // The frameless window turns its close request into an event for the page.
    'plugin:window|close': () => {
      emit('close-requested', null);
      return null;
    },
    'plugin:window|destroy': () => {
      state.destroyed = true;
      return null;
    },
    'plugin:window|set_always_on_top': (args) => {
      state.alwaysOnTop = !!args.value;
      return null;
    },
    'plugin:window|is_maximized': () => state.maximized,
    'plugin:window|is_always_on_top': () => state.alwaysOnTop,
  };

  // Scripted answers: {"__sequence": [a, b, ...]} answers the calls in turn (the last one repeats);
  // {"__byArg": name, "answers": {value: answer}, "otherwise": answer} answers by one argument's value.
  const turns = {};
  const scripted = (cmd, answer, args) => {
    if (answer && typeof answer === 'object' && Array.isArray(answer.__sequence)) {
      const turn = turns[cmd] || 0;
      turns[cmd] = turn + 1;
      return answer.__sequence[Math.min(turn, answer.__sequence.length - 1)];
    }
    if (answer && typeof answer === 'object' && typeof answer.__byArg === 'string') {
      const key = String(args[answer.__byArg]);
      return Object.prototype.hasOwnProperty.call(answer.answers, key) ? answer.answers[key] : answer.otherwise;
    }
    return answer;
  };

  const handler = {
    postMessage(message) {
      const copy = JSON.parse(JSON.stringify(message));
      calls.push(copy);
      const { cmd, args } = copy;
      if (Object.prototype.hasOwnProperty.call(windowCommands, cmd)) {
        return Promise.resolve(windowCommands[cmd](args || {}));
      }
      if (Object.prototype.hasOwnProperty.call(responses, cmd)) {
        const answer = scripted(cmd, responses[cmd], args || {});
        if (answer && typeof answer === 'object' && '__call' in answer) {
          try {
            return Promise.resolve(answer.__call(args || {})).then((value) => (value === undefined ? null : value));
          } catch (err) {
            return Promise.reject(err);
          }
        }
        if (isScript(answer)) return runScript(answer, args || {});
        if (answer && typeof answer === 'object' && '__error' in answer) {
          // WebKit rejects the reply promise with an Error carrying the host's message.
          return Promise.reject(new Error(answer.__error));
        }
        return Promise.resolve(JSON.parse(JSON.stringify(answer)));
      }
      return Promise.reject(new Error('no fake answer for ' + cmd));
    },
  };

  // The window's bridge: takes the page's calls from its document and answers them the same way.
  document.addEventListener('quorvel:call', (event) => {
    let call;
    try {
      call = JSON.parse(event.detail);
    } catch {
      return;
    }
    event.preventDefault();
    const reply = (answer) =>
      document.dispatchEvent(new CustomEvent('quorvel:reply', { detail: JSON.stringify({ id: call.id, ...answer }) }));
    new Promise((ok) => ok(handler.postMessage({ cmd: call.cmd, args: call.args }))).then(
      (value) => reply({ value: value === undefined ? null : value }),
      (err) => reply({ error: err && typeof err.message === 'string' ? err.message : String(err) }),
    );
  });
  const open = (name) => gate(name).open();
  window.__fake = { calls, state, emit, open, responses, ...installDebugStores(scenario, responses, emit) };
}
